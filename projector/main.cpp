// QuorelPlayer: the media projector.
#include "projector/projector_main.h"

int main(int argc, char** argv) { return vantric::projector::RunProjector(argc, argv); }
