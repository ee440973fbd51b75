// The throwaway CA must be good enough for a verifying client: a client that trusts only the
// written CA file connects to 127.0.0.1 and localhost, and one that trusts nothing refuses.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "sim/tls_certs.h"

namespace tarnwick::sim {
namespace {

// Parses the first PEM certificate in the string into an owned X509, or a null pointer if parsing
// fails; the memory BIO only borrows pem and is freed on return.
std::unique_ptr<X509, decltype(&X509_free)> read_cert(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), (int)pem.size()),
                                                &BIO_free);
  return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), &X509_free};
}

// The server's thread, stopped and joined on every way out of the test: a failed assertion
// returns early, and a thread still joinable at its end would abort the whole binary.
class ServerThread {
 public:
  // The caller must bind the server first, because listen_after_bind starts the loop on that
  // socket. server_ is declared before thread_, so the reference is set before the thread can use
  // it.
  explicit ServerThread(httplib::Server& server)
      : server_(server), thread_([this] { server_.listen_after_bind(); }) {}
  ~ServerThread() {
    // A stop before the listen loop has begun would be lost and the join would hang.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits in 5 ms steps for at most 10 s for the listen loop to start.
    while (!server_.is_running() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server_.stop();
    thread_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

 private:
  httplib::Server& server_;
  std::thread thread_;
};

// Removes the test's folder however the test ends.
struct TempFolder {
  std::filesystem::path path;
  // The error_code overload keeps the destructor from throwing, including when the folder was
  // never created.
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

TEST(TlsCerts, LeafChainsToCaAndNamesLoopback) {
  TlsResult made = make_tls_material({"sim.example"});
  ASSERT_TRUE(made.ok()) << made.error;
  auto ca = read_cert(made.material.ca_cert_pem);
  auto leaf = read_cert(made.material.server_cert_pem);
  ASSERT_TRUE(ca && leaf);

  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  X509_STORE_add_cert(store.get(), ca.get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      &X509_STORE_CTX_free);
  X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), nullptr);
  // X509_verify_cert returns 1 only when the chain verifies; otherwise the context's error code is
  // printed.
  EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
      << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));

  EXPECT_EQ(X509_check_ip_asc(leaf.get(), "127.0.0.1", 0), 1);
  EXPECT_EQ(X509_check_host(leaf.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_host(leaf.get(), "sim.example", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_host(leaf.get(), "ptlogin.example", 0, 0, nullptr), 1);
  EXPECT_NE(X509_check_ip_asc(leaf.get(), "10.0.0.1", 0), 1);
}

// Each call makes a new CA and a new server key, so one run's CA never trusts another run's leaf.
TEST(TlsCerts, EachRunMakesADifferentCa) {
  TlsResult a = make_tls_material();
  TlsResult b = make_tls_material();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a.material.ca_cert_pem, b.material.ca_cert_pem);
  EXPECT_NE(a.material.server_key_pem, b.material.server_key_pem);
}

TEST(TlsCerts, VerifyingClientHandshakesOnlyWithWrittenCa) {
  TlsResult made = make_tls_material();
  ASSERT_TRUE(made.ok()) << made.error;
  // The folder name holds the process id and the test name, so runs in parallel do not share
  // files. TempFolder is declared first, so it is removed last, after the server has stopped.
  const TempFolder folder{std::filesystem::temp_directory_path() /
                          ("tarnwick-tls-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name())};
  const std::filesystem::path& dir = folder.path;
  std::filesystem::create_directories(dir);
  std::string ca_path = (dir / "ca.pem").string();
  ASSERT_EQ(write_pem_file(ca_path, made.material.ca_cert_pem), "");
  std::ifstream in(ca_path);
  std::stringstream back;
  back << in.rdbuf();
  // The file must read back byte for byte as the PEM text.
  EXPECT_EQ(back.str(), made.material.ca_cert_pem);

  auto leaf = read_cert(made.material.server_cert_pem);
  std::unique_ptr<BIO, decltype(&BIO_free)> kbio(
      BIO_new_mem_buf(made.material.server_key_pem.data(),
                      (int)made.material.server_key_pem.size()),
      &BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(kbio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  ASSERT_TRUE(leaf && key);

  httplib::SSLServer server(leaf.get(), key.get());
  ASSERT_TRUE(server.is_valid());
  server.Get("/ping", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("pong", "text/plain");
  });
  // Binding here picks a free port before the server thread starts, so the client knows where to
  // connect.
  int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // runner is declared after server, so its destructor stops and joins the thread before the
  // server is destroyed.
  const ServerThread runner(server);

  for (const char* host : {"127.0.0.1", "localhost"}) {
    httplib::SSLClient client(host, port);
    client.set_ca_cert_path(ca_path.c_str());
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/ping");
    // Both host names must pass verification against the written CA alone.
    ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->body, "pong");
  }
  {
    // Trusting an unrelated CA must fail the handshake.
    TlsResult other = make_tls_material();
    std::string other_path = (dir / "other.pem").string();
    ASSERT_EQ(write_pem_file(other_path, other.material.ca_cert_pem), "");
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(other_path.c_str());
    client.enable_server_certificate_verification(true);
    auto res = client.Get("/ping");
    // No result means the connection failed, as the handshake must when the leaf does not chain to
    // the trusted CA.
    EXPECT_FALSE(res);
  }
}

TEST(TlsCerts, WriteFailsCleanlyOnBadPath) {
  // write_pem_file reports failure as a non-empty message instead of throwing.
  EXPECT_NE(write_pem_file("/nonexistent-dir/xyz/ca.pem", "x"), "");
}

}  // namespace
}  // namespace tarnwick::sim
