/* Records the monitor of the default sink in 10 ms pieces and prints, on its own monotonic
 * clock (CLOCK_MONOTONIC, seconds), when sound begins and when it ends at the sink:
 *
 *   ready <t>      recording runs
 *   sound <t>      the piece holding the first sound after silence arrived
 *   silence <t>    the piece holding the last sound arrived (printed once 300 ms of silence
 *                  have followed it)
 *
 * Runs until it is killed. The server is the one libpulse finds (PULSE_SERVER). */

#include <pulse/error.h>
#include <pulse/simple.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(void) {
  const pa_sample_spec spec = {PA_SAMPLE_S16LE, 44100, 2};
  enum { kFrames = 441 }; /* 10 ms */
  pa_buffer_attr attr;
  memset(&attr, 0xff, sizeof attr);
  attr.fragsize = kFrames * 4;
  int error = 0;
  pa_simple* rec = pa_simple_new(NULL, "monitor probe", PA_STREAM_RECORD, "@DEFAULT_MONITOR@",
                                 "probe", &spec, NULL, &attr, &error);
  if (rec == NULL) {
    fprintf(stderr, "monitor_probe: %s\n", pa_strerror(error));
    return 1;
  }
  printf("ready %.6f\n", Now());
  fflush(stdout);

  int16_t buffer[kFrames * 2];
  int sounding = 0;
  double lastSound = 0;
  long silentFrames = 0;
  for (;;) {
    if (pa_simple_read(rec, buffer, sizeof buffer, &error) < 0) {
      fprintf(stderr, "monitor_probe: %s\n", pa_strerror(error));
      return 1;
    }
    const double arrived = Now();
    int loud = 0;
    for (int i = 0; i < kFrames * 2; ++i) {
      if (buffer[i] != 0) {
        loud = 1;
        break;
      }
    }
    if (loud) {
      if (!sounding) {
        printf("sound %.6f\n", arrived);
        fflush(stdout);
      }
      sounding = 1;
      lastSound = arrived;
      silentFrames = 0;
    } else if (sounding) {
      silentFrames += kFrames;
      if (silentFrames >= 44100 * 3 / 10) {
        printf("silence %.6f\n", lastSound);
        fflush(stdout);
        sounding = 0;
      }
    }
  }
}
