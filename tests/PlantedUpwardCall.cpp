// Stands for a file of document/ that calls into transfer/, a higher room. The test
// lower_room_cannot_call_higher links it the way document/'s own link check is linked and
// expects the call to stay undefined.
#include "transfer/WorkerCount.h"

unsigned PlantedUpwardCall() { return CountUsableCores(); }
