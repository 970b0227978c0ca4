/*
 * Runs bridge_main() and passes its answer on as exit status.
 */
#include "bin/stockpipe/bridge.h"

int main() { return orvex::stockpipe::bridge_main(); }
