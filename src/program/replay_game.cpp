/*
 * Refuses recordings of another game version by throwing RecordingError, for one part or over a
 * whole file, and words the turn for replay messages.
 */
#include "replay_game.hpp"

#include "text.hpp"

namespace replaying {

std::string describe_turn(std::int64_t turn) { return "at turn " + std::to_string(turn); }

void refuse_other_version(const GameStart& start, const std::string& game_version) {
  // Equality is exact: a part recorded by "1.0" is refused by "1.0.1".
  if (start.game_version != game_version)
    throw RecordingError{"recorded by velkaran " + escaped_excerpt(start.game_version, 64) + "; this is velkaran " +
                         game_version + ", which cannot replay it exactly"};
}

void check_whole(const std::string& filename, const std::string& game_version, bool cut_short_ends) {
  Reader reader{filename, cut_short_ends};
  // Items other than starts are read and dropped; a later part's start can still refuse the file.
  while (const std::optional<recording::Item> item = reader.next())
    if (const auto* start = std::get_if<GameStart>(&*item)) refuse_other_version(*start, game_version);
}

}  // namespace replaying
