// tarnwick-sim: the chat service on loopback, for tests, benchmarks and demonstrations.

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "sim/demo_driver.h"
#include "sim/onebot_server.h"
#include "sim/server_context.h"
#include "sim/sim_options.h"
#include "sim/tls_certs.h"

namespace {

using namespace tarnwick::sim;

// Enough workers for several bots' long polls held at once plus control calls and
// keep-alive connections.
constexpr std::size_t kWorkers = 64;
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};

std::unique_ptr<BIO, BioFree> pem_bio(const std::string& pem) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

void configure(httplib::Server& server, ServerContext& ctx) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  server.set_payload_max_length(kMaxBody);
  // Answers go out as headers and body in separate writes; without this, Nagle's algorithm
  // holds the body back until the client's delayed ACK (about 40 ms on loopback).
  server.set_tcp_nodelay(true);
  // Long polls are held inside the handler; the socket timeouts only guard reads and writes.
  server.set_keep_alive_timeout(30);
  add_common_handlers(server, ctx);
  add_protocol_routes(server, ctx);
}

int bind_loopback(httplib::Server& server, int port) {
  if (port == 0) return server.bind_to_any_port("127.0.0.1");
  return server.bind_to_port("127.0.0.1", port) ? port : -1;
}

// Blocks the stop signals, to be taken by sigwait; every thread started later inherits the
// mask. A write to a closed socket is an error, not the end of the process.
sigset_t block_stop_signals() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return stop_signals;
}

// The https server's certificate and key, read from their PEM texts.
struct ServerKeys {
  std::unique_ptr<X509, X509Free> cert;
  std::unique_ptr<EVP_PKEY, PkeyFree> key;
};

std::optional<ServerKeys> load_server_keys(const TlsMaterial& tls) {
  ServerKeys keys{std::unique_ptr<X509, X509Free>(PEM_read_bio_X509(
                      pem_bio(tls.server_cert_pem).get(), nullptr, nullptr, nullptr)),
                  std::unique_ptr<EVP_PKEY, PkeyFree>(PEM_read_bio_PrivateKey(
                      pem_bio(tls.server_key_pem).get(), nullptr, nullptr, nullptr))};
  if (!keys.cert || !keys.key) return std::nullopt;
  return keys;
}

// Runs the servers until a stop signal comes: the exit code.
int serve(const SimOptions& options, const TlsMaterial& tls, const ServerKeys& keys,
          const std::string& ca_path, const sigset_t& stop_signals) {
  std::uint64_t seed = options.seed ? *options.seed : std::random_device{}();
  SimState state(options.config, seed);
  OneBotState onebot_state(options.onebot);
  OneBotServer onebot(state, onebot_state);
  ServerContext ctx(state);
  ctx.log_requests = options.log_requests;
  ctx.onebot_state = &onebot_state;
  ctx.onebot = &onebot;

  httplib::Server http;
  httplib::SSLServer https(keys.cert.get(), keys.key.get());
  if (!https.is_valid()) {
    std::fprintf(stderr, "tarnwick-sim: TLS server could not start\n");
    return 1;
  }
  configure(http, ctx);
  configure(https, ctx);
  add_control_routes(http, ctx);
  add_onebot_control_routes(http, ctx);

  int http_port = bind_loopback(http, options.http_port);
  int https_port = bind_loopback(https, options.https_port);
  if (http_port <= 0 || https_port <= 0) {
    std::fprintf(stderr, "tarnwick-sim: cannot listen on 127.0.0.1 (http %d, https %d)\n",
                 options.http_port, options.https_port);
    return 1;
  }
  std::string onebot_error = onebot.start(options.onebot_port, options.onebot_tls_port,
                                          tls.server_cert_pem, tls.server_key_pem);
  if (!onebot_error.empty()) {
    std::fprintf(stderr, "tarnwick-sim: OneBot endpoint: %s\n", onebot_error.c_str());
    return 1;
  }
  ctx.http_port = http_port;
  ctx.https_port = https_port;

  std::thread http_thread([&] { http.listen_after_bind(); });
  std::thread https_thread([&] { https.listen_after_bind(); });
  std::unique_ptr<DemoDriver> demo;
  if (options.demo)
    demo = std::make_unique<DemoDriver>(state, [&onebot] { return onebot.connections(); });

  std::printf("TARNWICK_SIM_READY http=%d https=%d onebot=%d onebot_tls=%d ca=%s\n", http_port,
              https_port, onebot.port(), onebot.tls_port(), ca_path.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "tarnwick-sim: phone page http://127.0.0.1:%d/sim/phone (seed %llu)\n",
               http_port, static_cast<unsigned long long>(seed));

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);

  state.shutdown();
  // The control API first: its OneBot calls need the OneBot thread still running.
  http.stop();
  https.stop();
  http_thread.join();
  https_thread.join();
  onebot.stop();
  demo.reset();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  OptionsResult parsed = parse_sim_options(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "tarnwick-sim: %s\n%s", parsed.error.c_str(), kSimUsage);
    return 2;
  }
  const SimOptions& options = parsed.options;
  if (options.help) {
    std::fputs(kSimUsage, stdout);
    return 0;
  }
  const sigset_t stop_signals = block_stop_signals();

  TlsResult tls = make_tls_material();
  if (!tls.ok()) {
    std::fprintf(stderr, "tarnwick-sim: %s\n", tls.error.c_str());
    return 1;
  }
  const std::optional<ServerKeys> keys = load_server_keys(tls.material);
  if (!keys) {
    std::fprintf(stderr, "tarnwick-sim: could not load the server certificate\n");
    return 1;
  }

  bool temporary_ca = options.ca_out.empty();
  std::string ca_path = temporary_ca ? (std::filesystem::temp_directory_path() /
                                        ("tarnwick-sim-ca-" + std::to_string(getpid()) + ".pem"))
                                           .string()
                                     : options.ca_out;
  if (std::string error = write_pem_file(ca_path, tls.material.ca_cert_pem); !error.empty()) {
    std::fprintf(stderr, "tarnwick-sim: %s\n", error.c_str());
    return 1;
  }
  const int code = serve(options, tls.material, *keys, ca_path, stop_signals);
  // A CA file of its own making goes with the simulator, whether it served or not.
  if (temporary_ca) std::filesystem::remove(ca_path);
  return code;
}
