// Records a PulseAudio source (a sink's monitor) to standard output as raw
// mono s16 at a given rate, without keeping the sink awake: its stream
// carries PulseAudio's flag that lets the sink suspend when nothing else
// uses it (parec has no option for it, and its recording holds the sink
// running). While the sink is suspended nothing is recorded; when a player
// wakes it, the recording goes on with what the player sends.
//
//   passive_pulse_recorder SOURCE RATE > out.raw
//
// The server is the one PULSE_SERVER names (or libpulse's default). It ends
// on SIGTERM or SIGINT, or with status 1 when the server goes away.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Recorder {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  std::string source;
  pa_sample_spec spec{};
};

void Fail(Recorder& recorder, const char* what) {
  std::fprintf(stderr, "passive_pulse_recorder: %s: %s\n", what,
               pa_strerror(pa_context_errno(recorder.context)));
  pa_mainloop_quit(recorder.loop, 1);
}

bool WriteAll(const void* data, size_t bytes) {
  const auto* at = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = write(STDOUT_FILENO, at, bytes);
    if (written <= 0) return false;
    at += written;
    bytes -= static_cast<size_t>(written);
  }
  return true;
}

void OnRead(pa_stream* stream, size_t, void* self) {
  auto& recorder = *static_cast<Recorder*>(self);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) return Fail(recorder, "peek");
    if (bytes == 0) return;
    // A hole (data null) holds no samples.
    if (data != nullptr && !WriteAll(data, bytes)) {
      pa_mainloop_quit(recorder.loop, 1);
      return;
    }
    pa_stream_drop(stream);
  }
}

void OnStreamState(pa_stream* stream, void* self) {
  auto& recorder = *static_cast<Recorder*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)
    Fail(recorder, "the stream ended");
}

void OnContextState(pa_context* context, void* self) {
  auto& recorder = *static_cast<Recorder*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      recorder.stream = pa_stream_new(context, "passive recorder", &recorder.spec, nullptr);
      if (recorder.stream == nullptr) return Fail(recorder, "pa_stream_new");
      pa_stream_set_read_callback(recorder.stream, &OnRead, self);
      pa_stream_set_state_callback(recorder.stream, &OnStreamState, self);
      // Blocks of about 10 ms, as parec --latency-msec=10 asks.
      pa_buffer_attr attr;
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.tlength = static_cast<uint32_t>(-1);
      attr.prebuf = static_cast<uint32_t>(-1);
      attr.minreq = static_cast<uint32_t>(-1);
      attr.fragsize =
          static_cast<uint32_t>(pa_usec_to_bytes(10 * PA_USEC_PER_MSEC, &recorder.spec));
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND |
                                                        PA_STREAM_ADJUST_LATENCY);
      if (pa_stream_connect_record(recorder.stream, recorder.source.c_str(), &attr, flags) < 0) {
        return Fail(recorder, "pa_stream_connect_record");
      }
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      return Fail(recorder, "the server connection ended");
    default:
      break;
  }
}

void OnSignal(pa_mainloop_api*, pa_signal_event*, int, void* self) {
  pa_mainloop_quit(static_cast<Recorder*>(self)->loop, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: passive_pulse_recorder SOURCE RATE\n");
    return 2;
  }
  Recorder recorder;
  recorder.source = argv[1];
  recorder.spec.format = PA_SAMPLE_S16LE;
  recorder.spec.channels = 1;
  recorder.spec.rate = static_cast<uint32_t>(std::atoi(argv[2]));
  std::signal(SIGPIPE, SIG_IGN);
  recorder.loop = pa_mainloop_new();
  pa_mainloop_api* api = pa_mainloop_get_api(recorder.loop);
  pa_signal_init(api);
  pa_signal_new(SIGTERM, &OnSignal, &recorder);
  pa_signal_new(SIGINT, &OnSignal, &recorder);
  recorder.context = pa_context_new(api, "passive recorder");
  pa_context_set_state_callback(recorder.context, &OnContextState, &recorder);
  if (pa_context_connect(recorder.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    Fail(recorder, "pa_context_connect");
    return 1;
  }
  int status = 1;
  pa_mainloop_run(recorder.loop, &status);
  if (recorder.stream != nullptr) pa_stream_unref(recorder.stream);
  pa_context_disconnect(recorder.context);
  pa_context_unref(recorder.context);
  pa_signal_done();
  pa_mainloop_free(recorder.loop);
  return status;
}
