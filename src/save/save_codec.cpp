#include "save_codec.hpp"

#include <stdexcept>
#include <string>

#include "entity.hpp"
#include "exceptions.hpp"
#include "game_builder.hpp"
#include "save_limits.hpp"
#include "save_parser.hpp"
#include "save_reader.hpp"
#include "save_writer.hpp"

// The payload's format is described in save_format.hpp.
//
// Reading runs in three steps. The document is parsed with every limit of save_limits.hpp checked
// as each value arrives, so a hostile payload is refused before it costs much; the numbers of
// the messages go straight into one compact array. Then the document is read into plain records,
// checking every kind, reference, size, position and range; no game object is built yet, so a
// rejected save leaves nothing half made. Last, the objects are built from records known good.
// Writing builds the same document and runs the same checks on it before it is written, so that
// the game never writes a save it would refuse.

namespace {

namespace limits = save_limits;
using save_format::EngineRecord;
using save_format::ParsedDocument;
using save_format::RestoreHp;

// The payload parsed within the limits and read into checked records.
EngineRecord read_payload(std::string_view payload) {
  if (payload.size() > limits::max_payload_bytes) {
    throw std::runtime_error("the save is too large (" + std::to_string(payload.size()) + " bytes of data; at most " +
                             std::to_string(limits::max_payload_bytes) + ")");
  }
  const ParsedDocument document = save_format::parse_document(payload);
  return save_format::read_document(document.root, document.messages);
}

}  // namespace

std::string SaveCodec::encode(const Engine& engine) {
  std::string payload = save_format::write_payload(engine);
  // The loader's own reading, limits and checks, so that a game beyond any of them is refused
  // here, with the reason, rather than written and then refused when the player continues.
  try {
    read_payload(payload);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot save this game, it could not be loaded again: " + failure_report(e));
  }
  return payload;
}

std::shared_ptr<Engine> SaveCodec::decode(std::string_view payload, GameSeed fresh) {
  EngineRecord record = read_payload(payload);
  const RestoreHp restore_hp = [](Fighter& fighter, int hp) { fighter._hp = hp; };
  return save_format::build_game(record, fresh, restore_hp);
}
