/* The memory floor for the program without a window: a C program that links libcurl, makes
 * one https request to the simulator (so TLS and the CA store are set up, as a logged-in bot
 * has them), then waits in a poll until it is ended.
 *
 *   tarnwick_bench_c_floor URL CA_FILE
 */
#include <curl/curl.h>
#include <poll.h>
#include <stdio.h>

static size_t drop(char* data, size_t size, size_t n, void* user) {
  (void)data;
  (void)user;
  return size * n;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: tarnwick_bench_c_floor URL CA_FILE\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_CAINFO, argv[2]);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "r=%7B%7D");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, drop);
  const CURLcode rc = curl_easy_perform(curl);
  printf("TARNWICK_SHOWN %d\n", (int)rc);
  fflush(stdout);
  for (;;) poll(NULL, 0, -1);
}
