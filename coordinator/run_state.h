// Where the download run stands. The coordinator writes it; the windows read it.
#pragma once

struct RunState {
    bool listLoaded = false;  // the list has been loaded; clicks on the list are ignored before
    bool allDone = false;     // no transfer is left: no exit question, no install reminder
};
