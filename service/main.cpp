// QuorelService: installs, uninstalls or runs the service.
#include "service/core/host/service_host.h"

int main(int argc, char** argv) { return vantric::service::ServiceEntry(argc, argv); }
