// QuorelService: installs, uninstalls or runs the service.
#include "service/assembly/service_assembly.h"

int main(int argc, char** argv) { return vantric::service::AssembledServiceEntry(argc, argv); }
