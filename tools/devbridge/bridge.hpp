#pragma once

namespace quorin::devbridge {

// Runs the bridge on 127.0.0.1:`port` (0 picks a free one) until SIGINT or SIGTERM.
// Prints "listening http://127.0.0.1:PORT/" as its first line. With `test_pages` it
// also serves the test asset table's pages (the bridge probe) beside the interface.
int run(int port, bool test_pages = false);

}  // namespace quorin::devbridge
