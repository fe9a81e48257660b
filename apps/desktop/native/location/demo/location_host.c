/* A tiny host for the demo: loads libCorvioLocation on the simulated desktop, asks for the
   location permission, then for one coarse location, and prints each answer. Demo support only. */
#include <stdio.h>
#include <string.h>

#include "location/corvio_location.h"
#include "platform/sim_desktop_control.h"

struct answer {
  const char* label;
  int answered;
};

static void print_answer(const char* json, void* context) {
  struct answer* answer = context;
  printf("%s: %s\n", answer->label, json);
  answer->answered = 1;
}

/* Turns the simulated main loop until the answer came, for at most a minute of virtual time. */
static void wait_for(struct answer* answer) {
  for (int step = 0; step < 600 && !answer->answered; ++step) {
    while (corvio_sim_run() > 0) {
    }
    if (!answer->answered) corvio_sim_advance_ms(100);
  }
}

int main(void) {
  corvio_sim_claim_main_thread();
  corvio_sim_setup_host();
  void* provider = corvio_location_create();
  if (!provider) return 1;

  struct answer status = {"status", 0}, permission = {"permission", 0}, location = {"location", 0}, disposal = {"dispose", 0};
  corvio_location_get_status(provider, &status, print_answer);
  corvio_location_request_permission(provider, &permission, print_answer);
  wait_for(&permission);
  corvio_location_request_location(provider, &location, print_answer);
  wait_for(&location);
  corvio_location_dispose(provider, &disposal, print_answer);
  return permission.answered && location.answered ? 0 : 1;
}
