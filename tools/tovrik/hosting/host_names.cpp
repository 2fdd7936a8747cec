/*
 * Fills a zeroed record, so each name stays terminated even if cut.
 */
#include "host_names.h"

#include <cstring>

HostInfo TovrikHostInfo() {
  HostInfo host = {};
  std::strncpy(host.host_company, "Tovrik", sizeof host.host_company - 1);
  std::strncpy(host.host_product, "tovrik", sizeof host.host_product - 1);
  return host;
}
