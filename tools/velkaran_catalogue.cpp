// velkaran_catalogue: prints the seed catalogue, or with --views what the player sees on its
// floors, exactly as tests/unit/rules/golden/procgen_seeds.txt and catalogue_views.txt hold
// them. It needs only the rules, so a build for another machine (scripts/cross-check.sh) is
// checked against the golden files without the test suite.
#include <exception>
#include <iostream>
#include <string_view>

#include "seed_catalogue.hpp"

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? argv[1] : "";
  if (argc > 2 || (argc == 2 && option != "--views")) {
    std::cerr << "usage: velkaran_catalogue [--views]\n";
    return 2;
  }
  try {
    std::cout << (option == "--views" ? catalogue_views() : seed_catalogue());
  } catch (const std::exception& error) {
    std::cerr << "velkaran_catalogue: " << error.what() << "\n";
    return 1;
  }
  return std::cout.flush() ? 0 : 1;
}
