// The keys of the process table: who runs each process (w), the filter line (/), the
// selection (enter, the arrows while it has the focus, esc), and the signal (K, then y).
//
// Focus: the body scrolls with the arrow keys, k/j, PgUp/PgDn and Home/End until enter gives
// the process table the focus. Then the same keys move a selection through its rows (the body
// scrolls along to keep the selected row in sight), and K acts on the selected process; esc
// gives the focus back to scrolling. The filter line takes every key while it is open: enter
// keeps the filter, esc clears it.
#pragma once

#include <csignal>
#include <string>

#include "frontend/model.h"

namespace voltrim::frontend {

// The signal K sends, and its name in the question and the notes.
inline constexpr int kKillSignal = SIGTERM;
inline constexpr const char* kKillSignalName = "SIGTERM";

// While the filter line is open: edits it, keeps it (enter) or clears it (esc). True when the
// key was the line's.
bool filterKey(viewInput& s, const std::string& key);
// The answer to K's question: y sends the signal, any other key sends nothing.
void answerKill(Model& m, const std::string& key);
// The table's own keys: w, /, enter, K, and the arrow keys while the table has the focus.
// True when the key was one of them.
bool tableKey(Model& m, const std::string& key);

// "4242 llama-server (alice)": the process as the question and the notes name it, made safe.
std::string processLabel(const snapshot::Process& p);

}  // namespace voltrim::frontend
