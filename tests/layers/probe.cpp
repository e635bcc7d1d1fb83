// One include, compiled with the include path of one subsystem's library:
// the build of the layers' probes shows which headers that library can reach.
#include PROBE_HEADER
