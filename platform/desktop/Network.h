#pragma once
// Whether the machine reports a connection to the Internet: NetworkManager's state
// on the system bus (connected with global reach). Off-line when nothing answers.
namespace qv::desktop {

inline constexpr unsigned kNmStateConnectedGlobal = 70;

bool machineIsOnline();

}  // namespace qv::desktop
