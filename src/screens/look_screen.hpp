#pragma once
// The map cursor for looking round: what is under it is named in the status panel.
#include "select_index_screen.hpp"

class LookHandler : public SelectIndexHandler {
 public:
  using SelectIndexHandler::SelectIndexHandler;
  ActionOrHandler on_index_selected(int x, int y) override;
};
