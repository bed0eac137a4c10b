// Whether the session and the system have a D-Bus to talk to, found without starting one.
#pragma once

// Where the session names no bus, keeps Qt and the D-Bus library from starting one (dbus-launch
// and a daemon that outlive the program). Call before the Qt application exists.
void LeaveAbsentSessionBusAlone();
// True when the session has a bus to talk to.
bool SessionBusThere();
// True when the system runs a bus (or one is named): where it runs none, none is asked for.
bool SystemBusThere();
