#pragma once
// Comparing two games through their save payloads.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine.hpp"
#include "save_codec.hpp"

namespace save_compare {

// The save payload with the floor's entity records sorted and their ids dropped (the player
// marked instead), so that two games differing only in the order of the floor's entity set,
// which no rule relies on, compare equal.
inline std::string canonical_payload(const Engine& engine) {
  nlohmann::json doc = nlohmann::json::parse(SaveCodec::encode(engine));
  nlohmann::json& root = doc.at("engine");
  nlohmann::json& entities = root.at("game_map").at("entities");
  const nlohmann::json player_id = root.at("player");
  std::vector<std::string> records;
  for (nlohmann::json& record : entities) {
    const bool is_player = record.at("id") == player_id;
    record.erase("id");
    record["is_player"] = is_player;
    records.push_back(record.dump());
  }
  std::sort(records.begin(), records.end());
  root.erase("player");
  entities = records;
  return doc.dump();
}

// Both texts around their first difference, for a failure report.
inline std::string first_difference(const std::string& a, const std::string& b) {
  const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  const std::size_t at = static_cast<std::size_t>(mismatch.first - a.begin());
  const std::size_t from = at > 80 ? at - 80 : 0;
  return "first ..." + a.substr(std::min(from, a.size()), 160) + "...\nsecond ..." +
         b.substr(std::min(from, b.size()), 160) + "...";
}

}  // namespace save_compare
