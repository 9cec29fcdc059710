// QuorelService: installs, uninstalls or runs the service.
#include "service/core/assembly/service_assembly.h"

int main(int argc, char** argv) { return vantric::service::AssembledServiceEntry(argc, argv); }
