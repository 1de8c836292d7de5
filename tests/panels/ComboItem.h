#pragma once

#include "PanelHarness.h"

// Opens the combo at `combo` and clicks its item number `index` (labelled `label`) in the
// list that drops down, as a user picks an entry.
void choose_combo_item(PanelHarness& harness, const WidgetPath& combo, int index, const char* label);
