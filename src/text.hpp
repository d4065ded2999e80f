#pragma once
#include <cctype>
#include <string>

// First character upper-cased, every other one lower-cased (the game's names are ASCII).
inline std::string capitalize(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    text[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return text;
}
