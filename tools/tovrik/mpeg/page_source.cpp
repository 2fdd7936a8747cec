/*
 * Supplies frames either pushed to a callback from windows of a long file, or one page per call
 * from the plug-in. Start picks the route and, for windows, changes the mode of the one plug-in
 * both routes share. After that, Restart has to come before DecodePage.
 */
#include "page_source.h"

bool PageSource::Start(const FrameRequest& request, std::string* error) {
  request_ = request;
  left_out_ = 0;
  // Open is tested last, so a request that keeps to the plug-in's own pages never has the file
  // examined for windows.
  windowed_ = !request.as_viewer && request.frames > 0 && windows_.Open(image_.file());
  if (!windowed_) return true;
  // A window's frame has no delay of its own: the plug-in's, asked before
  // it leaves the run's mode for the windows'.
  if (request.delays && !image_.PageDelay(0, &window_delay_ms_, error)) return false;
  return StartWindowedDecoding(plugin_, error);
}

bool PageSource::TakeWindowFrames(const TakeFrame& take) {
  bool any = false;
  const bool taken = windows_.DecodeSpread(
      plugin_, request_.frames, request_.timed, request_.distinct,
      [&](int page, WindowFrame* window) {
        SourcedFrame frame;
        frame.page = page;
        frame.delay_ms = window_delay_ms_;
        frame.seconds = window->seconds;
        frame.bitmap = std::move(window->bitmap);
        frame.repeats = window->repeats;
        any = true;
        return take(&frame);
      },
      &left_out_);
  if (!taken) return false;
  // A refusal by take has already returned false, so this means no window gave a picture. The
  // plug-in is still in the windows' mode here.
  if (!any) {
    windowed_ = false;
    left_out_ = 0;
  }
  return true;
}

bool PageSource::Restart(const RunSettings& run, std::string* error) {
  windowed_ = false;
  left_out_ = 0;
  windows_ = FileWindows();  // which holds the bytes of the file loaded before
  // Copied first, because Open loads image_ anew while still needing the path.
  const std::string path = image_.file().path();
  return InitPlugin(plugin_, run, error) && image_.Open(path, error);
}

bool PageSource::DecodePage(int page, SourcedFrame* frame, std::string* error) {
  frame->page = page;
  frame->seconds = -1;
  frame->delay_ms = 0;
  if (request_.delays && !image_.PageDelay(page, &frame->delay_ms, error)) return false;
  return image_.Decode(page, &frame->bitmap, error);
}
