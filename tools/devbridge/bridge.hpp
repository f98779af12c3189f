#pragma once

namespace quorin::devbridge {

// Runs the bridge on 127.0.0.1:`port` (0 picks a free one) until SIGINT or SIGTERM.
// Prints "listening http://127.0.0.1:PORT/" as its first line.
int run(int port);

}  // namespace quorin::devbridge
