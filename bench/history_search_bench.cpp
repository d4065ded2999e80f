// The history's search over a game of 10^6 messages, as the player waits for it: from Return to
// the frame that shows the match drawn. A frame of a 60 Hz display (16 ms) is the budget; the
// figure is measured against nothing else, since only the frame matters to the player.
#include <benchmark/benchmark.h>
#include <libtcod/console.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "budget_scenes.hpp"
#include "color.hpp"
#include "engine.hpp"
#include "event.hpp"
#include "history_viewer.hpp"
#include "key_bindings.hpp"
#include "message_search.hpp"
#include "random.hpp"

namespace {

constexpr double frame_ns = 1e9 / 60;

double thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
  return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

// A new history with `query` typed at its search prompt.
HandlerPtr typed_search(const std::shared_ptr<Engine>& engine, const std::string& query) {
  HandlerPtr viewer = std::make_shared<HistoryViewer>(engine);
  viewer = viewer->handle_events(viewer->with_command(Event::key_down(Key::slash), key_bindings()));
  for (char32_t c : drawn_characters(query)) {
    Event typed;
    typed.type = EventType::text_input;
    typed.character = c;
    viewer = viewer->handle_events(typed);
  }
  return viewer;
}

// The CPU time from `timed` to the frame drawn, `before` pressed first on a history with `query`
// typed, new for each sample so that no sample leans on what an earlier search learnt: from Return
// (no `before`), or `n` (the next older match) after Return, whose walk back over every message a
// step may need comes when the text of the match it goes to was logged again later.
std::vector<double> key_to_frame_times(const std::shared_ptr<Engine>& engine, const std::string& query,
                                       const std::vector<Key>& before, Key timed, int samples, int expected_cursor) {
  const tcod::ConsolePtr root = tcod::new_console(80, 50);
  std::vector<double> times;
  for (int i = 0; i < samples; ++i) {
    HandlerPtr viewer = typed_search(engine, query);
    for (Key key : before) viewer = viewer->handle_events(viewer->with_command(Event::key_down(key), key_bindings()));
    const double start = thread_cpu_ns();
    viewer = viewer->handle_events(viewer->with_command(Event::key_down(timed), key_bindings()));
    for (TCOD_ConsoleTile& tile : *root) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
    viewer->on_render(*root);
    benchmark::DoNotOptimize(root->tiles);
    times.push_back(thread_cpu_ns() - start);
    if (dynamic_cast<const HistoryViewer&>(*viewer).cursor != expected_cursor)
      throw std::logic_error("the search stopped at the wrong message");
  }
  return times;
}

std::vector<double> search_times(const std::shared_ptr<Engine>& engine, const std::string& query, int samples,
                                 int expected_cursor) {
  return key_to_frame_times(engine, query, {}, Key::return_key, samples, expected_cursor);
}

std::vector<double> step_times(const std::shared_ptr<Engine>& engine, const std::string& query, int samples,
                               int expected_cursor) {
  return key_to_frame_times(engine, query, {Key::return_key}, Key::n, samples, expected_cursor);
}

// The same search as it was made before the log kept its texts folded: each distinct text folded
// and compared at search time, from the newest message back. Kept beside the search the game
// makes, so that one run shows what the folded texts gain.
double fold_at_search_time_ns(const MessageLog& log, const std::string& query) {
  const double start = thread_cpu_ns();
  const MessageSearch search{query};
  std::vector<std::uint8_t> known(log.text_numbers(), 0);
  std::size_t found = log.size();
  for (std::size_t i = log.size(); i-- > 0;) {
    std::uint8_t& k = known[log.text_id(i)];
    if (k == 0) k = search.holds(log[i].plain_text) ? 1 : 2;
    if (k == 1) {
      found = i;
      break;
    }
  }
  benchmark::DoNotOptimize(found);
  return thread_cpu_ns() - start;
}

// Worst cases of a long game's log (a few hundred texts): a text no message holds, so every
// message is looked at, and one only the first message holds, found at the far end. Beside them,
// a log whose every message is a text of its own, where each text is searched; there, the search
// as it was made before (each text folded at search time), and a step that walks the whole log.
void BM_BudgetHistorySearch(benchmark::State& state) {
  constexpr std::size_t messages = 1'000'000;
  constexpr int samples = 21;
  Random rng{20260105};
  const std::shared_ptr<Engine> game = budget::long_game(rng, messages);
  const auto newest = static_cast<int>(game->message_log.size()) - 1;
  std::shared_ptr<Engine> distinct = budget::long_game(rng, 1);
  for (std::size_t i = 1; i < messages; ++i)
    distinct->message_log.add_message("Turn " + std::to_string(i) + ": the kobold is dead!", color::white);
  std::vector<double> none, first, all_distinct, all_distinct_before, all_distinct_step;
  for (auto _ : state) {
    none = search_times(game, "Ogre", samples, newest);
    first = search_times(game, "ADVENTURER", samples, 0);
    all_distinct = search_times(distinct, "ADVENTURER", samples, 0);
    for (int i = 0; i < samples; ++i)
      all_distinct_before.push_back(fold_at_search_time_ns(distinct->message_log, "ADVENTURER"));
    // The first message's text once more at the end: `n` from there walks back to the first.
    distinct->message_log.add_message(std::string{distinct->message_log[0].plain_text}, color::white);
    all_distinct_step = step_times(distinct, "ADVENTURER", samples, 0);
  }
  const double worst = std::max(percentile(none, 1.0), percentile(first, 1.0));
  state.counters["messages"] = static_cast<double>(game->message_log.size());
  state.counters["distinct_texts"] = static_cast<double>(game->message_log.distinct_texts());
  state.counters["none_median"] = percentile(none, 0.5);
  state.counters["first_median"] = percentile(first, 0.5);
  state.counters["all_distinct_median"] = percentile(all_distinct, 0.5);
  state.counters["all_distinct_worst"] = percentile(all_distinct, 1.0);
  state.counters["all_distinct_before_median"] = percentile(all_distinct_before, 0.5);
  state.counters["all_distinct_step_worst"] = percentile(all_distinct_step, 1.0);
  // What the folded texts cost beside the log's own memory, per message of each log.
  state.counters["folded_bytes_per_message"] =
      static_cast<double>(game->message_log.folded().memory_bytes()) / static_cast<double>(game->message_log.size());
  state.counters["all_distinct_folded_bytes_per_message"] =
      static_cast<double>(distinct->message_log.folded().memory_bytes()) /
      static_cast<double>(distinct->message_log.size());
  state.counters["value"] = worst;
  state.counters["baseline"] = frame_ns;
  state.counters["ratio"] = worst / frame_ns;
  state.counters["target"] = 1;
  state.counters["met"] = worst <= frame_ns ? 1 : 0;
}
BENCHMARK(BM_BudgetHistorySearch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
