// https requests to the simulator, each on a connection of its own as the protocol asks:
// the engine's TLS set-up made afresh for every request (the CA file read, a full
// handshake) against the CA store kept, and the store kept with TLS sessions resumed.
// The three run in turns in one run, against the simulator's own small CA file and
// against a file the size of the system's bundle (the case of the real service).
//
//   tarnwick_bench_tls_setup [requests per turn] [turns]   (default 100 and 5)

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "http/web_request.h"
#include "sim_process.h"

namespace tarnwick {
namespace {

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct Mode {
  const char* name;
  bool cache_ca_store;
  bool resume_tls_sessions;
  std::vector<double> wall_per_request;  // one figure per turn
  std::vector<double> cpu_per_request;
  int failures = 0;
};

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void run(const test::SimProcess& sim, const std::string& ca_file, const char* label, int requests,
         int turns) {
  Mode modes[] = {
      {"set-up for every request (baseline)", false, false, {}, {}, 0},
      {"CA store kept", true, false, {}, {}, 0},
      {"CA store kept, sessions resumed", true, true, {}, {}, 0},
  };
  const std::string url = sim.https_url() + "/channel/send_buddy_msg2";
  for (int turn = 0; turn < turns; ++turn) {
    for (Mode& mode : modes) {
      HttpSettings settings;
      settings.ca_file = ca_file;
      settings.cache_ca_store = mode.cache_ca_store;
      settings.resume_tls_sessions = mode.resume_tls_sessions;
      HttpEngine engine(settings);
      CookieJar jar("ptwebqq=bench");
      // One request first: libcurl's load and the first handshake are the same for all.
      web_request(engine, url, {.method = kPost, .body_text = "r=%7B%7D", .cookie_jar = &jar});
      const double wall_start = now_ms();
      const double cpu_start = cpu_ms();
      for (int i = 0; i < requests; ++i) {
        const Bytes answer = web_request(
            engine, url, {.method = kPost, .body_text = "r=%7B%7D", .cookie_jar = &jar});
        if (answer.empty()) ++mode.failures;
      }
      mode.wall_per_request.push_back((now_ms() - wall_start) / requests);
      mode.cpu_per_request.push_back((cpu_ms() - cpu_start) / requests);
    }
  }
  const double base_wall = median(modes[0].wall_per_request);
  const double base_cpu = median(modes[0].cpu_per_request);
  std::printf("\n%s: %d turns of %d https POSTs per mode, medians of the turns\n", label, turns,
              requests);
  std::printf("  %-38s %10s %8s %10s %8s %8s\n", "mode", "ms/req", "ratio", "cpu ms/req", "ratio",
              "failed");
  for (const Mode& mode : modes) {
    const double wall = median(mode.wall_per_request);
    const double cpu = median(mode.cpu_per_request);
    std::printf("  %-38s %10.3f %8.2f %10.3f %8.2f %8d\n", mode.name, wall, wall / base_wall, cpu,
                cpu / base_cpu, mode.failures);
  }
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int turns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  tarnwick::test::SimProcess sim;
  if (!sim.ok()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  tarnwick::run(sim, sim.ca_path(), "simulator's CA file", requests, turns);

  // The system bundle with the simulator's CA added: what reading the store costs when it
  // holds the CAs of a real system.
  const std::string system_bundle = tarnwick::read_file("/etc/ssl/certs/ca-certificates.crt");
  if (system_bundle.empty()) {
    std::printf(
        "\n(no system CA bundle at /etc/ssl/certs/ca-certificates.crt: second run left out)\n");
    return 0;
  }
  char folder[] = "/tmp/tarnwick-tls-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  const std::string bundle = std::string(folder) + "/bundle.pem";
  {
    std::ofstream out(bundle, std::ios::binary);
    out << system_bundle << "\n" << tarnwick::read_file(sim.ca_path());
  }
  tarnwick::run(sim, bundle, "system-sized CA bundle", requests, turns);
  std::remove(bundle.c_str());
  rmdir(folder);
  return 0;
}
