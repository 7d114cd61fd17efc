// Where the cards' energy went since the collector started: each card's split between its
// idle power, its processes and what could not be given to any; and the totals per owner and
// per user of the processes. An estimate, and the panels say so.
#pragma once

#include <string>
#include <vector>

#include "frontend/view.h"
#include "snapshot/snapshot.h"

namespace voltrim::frontend {

// Whether the source keeps an energy account: any card's split is known.
bool energyKept(const snapshot::Snapshot& s);

// "Energy since start": a line per card of the snapshot, its total and the three parts (idle,
// processes, unattributed) as a bar where the width allows and in figures, its idle power (or
// that it is not learned yet), and the intervals left out when its counter reset.
std::string renderEnergySplitPanel(int w, const viewInput& in);
int energySplitPanelLines(const viewInput& in);

// "Energy by owner" and "Energy by user": a line each (the snapshot's, the largest), most
// first, with its share of all the energy the cards gave to processes; a muted line while none
// was given.
std::string renderEnergyTotalsPanel(int w, const viewInput& in, bool byOwner);
int energyTotalsPanelLines(const viewInput& in, bool byOwner);

// The panel of the energy view when the source keeps no account, saying so.
std::string renderNoEnergyPanel(int w, const viewInput& in);

}  // namespace voltrim::frontend
