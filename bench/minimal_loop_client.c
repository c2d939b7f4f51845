/* The floor for the cost of a loop: the least a libpulse client does to loop one second of
 * sound. It plays the PCM data of a 16-bit stereo 44.1 kHz WAV file (from byte 44) in an endless
 * loop, with 2 s queued on the server and the server asking for 250 ms at a time, until it gets
 * SIGTERM or SIGINT.
 *
 *   minimal_loop_client IMAGE.wav */

#include <pulse/pulseaudio.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char* data;
static size_t dataBytes;
static size_t position;
static pa_mainloop* loop;

static void Write(pa_stream* s, size_t bytes, void* unused) {
  (void)unused;
  while (bytes > 0) {
    size_t piece = dataBytes - position;
    if (piece > bytes) piece = bytes;
    pa_stream_write(s, data + position, piece, NULL, 0, PA_SEEK_RELATIVE);
    position = (position + piece) % dataBytes;
    bytes -= piece;
  }
}

static void ContextState(pa_context* c, void* unused) {
  (void)unused;
  if (pa_context_get_state(c) == PA_CONTEXT_READY) {
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, 44100, 2};
    pa_stream* s = pa_stream_new(c, "minimal loop", &spec, NULL);
    pa_buffer_attr attr;
    memset(&attr, 0xff, sizeof attr);
    attr.tlength = (uint32_t)pa_usec_to_bytes(2 * PA_USEC_PER_SEC, &spec);
    attr.minreq = (uint32_t)pa_usec_to_bytes(250 * PA_USEC_PER_MSEC, &spec);
    pa_stream_set_write_callback(s, Write, NULL);
    pa_stream_connect_playback(s, NULL, &attr, PA_STREAM_NOFLAGS, NULL, NULL);
  } else if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) {
    pa_mainloop_quit(loop, 1);
  }
}

static void Quit(pa_mainloop_api* api, pa_signal_event* e, int sig, void* unused) {
  (void)api, (void)e, (void)sig, (void)unused;
  pa_mainloop_quit(loop, 0);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: minimal_loop_client IMAGE.wav\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (f == NULL) return 1;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  if (size <= 44) return 1;
  dataBytes = (size_t)size - 44;
  data = malloc(dataBytes);
  fseek(f, 44, SEEK_SET);
  if (fread(data, 1, dataBytes, f) != dataBytes) return 1;
  fclose(f);

  loop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(loop);
  pa_signal_init(api);
  pa_signal_new(SIGTERM, Quit, NULL);
  pa_signal_new(SIGINT, Quit, NULL);
  pa_context* context = pa_context_new(api, "minimal loop");
  pa_context_set_state_callback(context, ContextState, NULL);
  pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL);
  int result = 0;
  pa_mainloop_run(loop, &result);
  /* Disconnecting ends the stream on the server at once. */
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  free(data);
  return result;
}
