// tovrik info: what the plug-in reports for each file, under the saved
// settings, and what kind of stream the file holds.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_support.h"
#include "exit_codes.h"
#include "json_text.h"
#include "opened_image.h"

namespace {

// Opens each named file through the plug-in and prints one line about it, as text or as a JSON
// object. The plug-in is started once, and the files are then taken in the order given. Both
// printers read the same stream facts and leave out a fact whose value is zero or less, so a
// missing phrase or key means the fact was not found. A file that fails gets a message on stderr
// and worsens the exit code, and the loop goes on to the next.
struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

// The flags are compared as a whole word, not bit by bit: a value that holds the animation flags
// plus some other bit gives "none". The JSON printer puts the result between quotes without
// escaping, so these names must stay plain words.
const char* ModeName(const OpenedImage& image) {
  switch (image.info().image_flags) {
    case OpenedImage::kAnimationFlags:
      return "animation";
    case 0:
      return "still";
    default:
      return "none";
  }
}

std::string Number(double value) {
  char text[32];
  // Six significant digits with trailing zeros dropped: 25.0 gives "25" and 30000/1001 gives
  // "29.97". From a million up the form turns to an exponent, as in "1.5e+06", which JSON also
  // accepts as a number.
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Seconds to the hundredth, as ffprobe gives a duration.
std::string Seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// A duration from the bit rate alone is a guess: the header's rate may be
// the most a variable-rate stream uses.
bool Guessed(const StreamFacts& facts) { return facts.duration_source == DurationSource::kBitRate; }

const char* DurationSourceKey(DurationSource source) {
  switch (source) {
    case DurationSource::kTimeStamps:
      return "time_stamps";
    case DurationSource::kTimeCodes:
      return "time_codes";
    case DurationSource::kPictures:
      return "pictures";
    case DurationSource::kBitRate:
      return "bit_rate";
    case DurationSource::kNone:
      // Leaves the switch for the shared return below. With no default label, a compiler that
      // checks enum switches can point out a source added later without a key.
      break;
  }
  return "none";
}

// A negative delay_ms means there is no delay to show. The line is built whole and printed with
// one call.
void PrintText(const std::string& path, OpenedImage& image, int delay_ms) {
  const StreamFacts& facts = image.facts();
  std::string line = path + ": " + std::to_string(image.info().width) + "x" +
                     std::to_string(image.info().height) + ", " + DescribeStream(facts);
  if (facts.frame_rate > 0) line += ", " + Number(facts.frame_rate) + " fps";
  if (!AspectText(facts).empty()) line += ", display " + AspectText(facts);
  if (facts.display_width > 0) {
    line += " (" + std::to_string(facts.display_width) + "x" +
            std::to_string(facts.display_height) + " shown)";
  }
  // Scan and chroma are given just when an MPEG version was found; without one, the progressive
  // flag would otherwise read as "interlaced" by default.
  if (facts.mpeg_version) {
    line += std::string(facts.progressive ? ", progressive" : ", interlaced") + ", " +
            ChromaText(facts.chroma_format);
  }
  // Dividing by 1000.0 rather than 1000 keeps the fraction: 1411200 gives "1411.2 kbit/s".
  if (facts.bit_rate > 0) line += ", " + Number(facts.bit_rate / 1000.0) + " kbit/s";
  if (facts.duration > 0) {
    // A guessed length is rounded to whole seconds and marked, so 61.7 prints as "~62 s"; from any
    // other source it prints as "61.70 s".
    line += Guessed(facts) ? ", ~" + std::to_string(std::lround(facts.duration)) + " s"
                           : ", " + Seconds(facts.duration) + " s";
  }
  // Held as a std::string so that the comparison below is of text; on the bare pointer, == would
  // compare addresses.
  std::string mode = ModeName(image);
  line += "; " + (mode == "still" ? std::string("still frame") : mode) + ", " +
          std::to_string(image.page_count()) + (image.page_count() == 1 ? " page" : " pages");
  if (delay_ms >= 0) line += ", " + std::to_string(delay_ms) + " ms a page";
  std::printf("%s\n", line.c_str());
}

// The object is put together by hand: its opening brace starts the first string and its closing
// one is in the final printf, so keys can be appended in between. The path goes through JsonString
// because a file name may hold quotes or backslashes.
void PrintJson(const std::string& path, OpenedImage& image, int delay_ms) {
  const StreamFacts& facts = image.facts();
  std::string line =
      "{\"file\":" + JsonString(path) + ",\"bytes\":" + std::to_string(image.file().size()) +
      ",\"width\":" + std::to_string(image.info().width) +
      ",\"height\":" + std::to_string(image.info().height) +
      ",\"pages\":" + std::to_string(image.page_count()) + ",\"mode\":\"" + ModeName(image) + "\"";
  // A delay of 0 is a real value and is written; the key is dropped just for a negative one.
  if (delay_ms >= 0) line += ",\"frame_delay_ms\":" + std::to_string(delay_ms);
  line += std::string(",\"stream\":\"") + StreamKindKey(facts.kind) + "\"";
  if (facts.mpeg_version) line += ",\"video\":\"MPEG-" + std::to_string(facts.mpeg_version) + "\"";
  if (facts.frame_rate > 0) line += ",\"frame_rate\":" + Number(facts.frame_rate);
  if (facts.display_aspect > 0) {
    line += ",\"display_aspect\":" + Number(facts.display_aspect) +
            ",\"aspect\":" + JsonString(AspectText(facts));
  }
  if (facts.display_width > 0) {
    line += ",\"display_width\":" + std::to_string(facts.display_width) +
            ",\"display_height\":" + std::to_string(facts.display_height);
  }
  if (facts.mpeg_version) {
    line += std::string(",\"interlaced\":") + (facts.progressive ? "false" : "true") +
            ",\"chroma\":\"" + ChromaText(facts.chroma_format) + "\"";
  }
  // Bits a second, undivided, where the text line shows kbit/s.
  if (facts.bit_rate > 0) line += ",\"bit_rate\":" + std::to_string(facts.bit_rate);
  if (facts.duration > 0) {
    // A guessed duration keeps its two decimals here, unlike in the text line; duration_source
    // tells the reader how far to trust it.
    line += ",\"duration\":" + Seconds(facts.duration) + ",\"duration_source\":\"" +
            DurationSourceKey(facts.duration_source) + "\"";
  }
  std::printf("%s}\n", line.c_str());
}

int PrintInfo(const InfoOptions& options, const GlobalOptions& global) {
  Plugin plugin;
  if (int status = StartPlugin(global, RunSettings{}, &plugin)) return status;
  int result = kExitOk;
  for (const std::string& path : options.files) {
    OpenedImage image(plugin);
    std::string error;
    int delay_ms = -1;
    // The order matters: pages are counted once Open has succeeded, and a delay is asked for just
    // when page 0 exists. A file that opens with no pages is still printed, with delay_ms left at
    // -1.
    if (!image.Open(path, &error) ||
        (image.page_count() > 0 && !image.PageDelay(0, &delay_ms, &error))) {
      // stdout is buffered when it goes to a file or pipe; flushing first keeps the lines of
      // earlier files ahead of this message when both streams share a destination.
      std::fflush(stdout);
      std::fprintf(stderr, "tovrik: %s\n", Failure(path, error).c_str());
      result = WorseExit(result, kExitBadInput);
      continue;
    }
    // Page 0 of a still may report a delay too; setting it back to -1 makes both printers leave it
    // out.
    if (!image.animated()) delay_ms = -1;
    if (options.json) {
      PrintJson(path, image, delay_ms);
    } else {
      PrintText(path, image, delay_ms);
    }
  }
  return result;
}

}  // namespace

Command AddInfoCommand(CLI::App* app) {
  // The parser writes into these fields after this function has returned, so they live on the
  // heap, and the lambda's copy of the pointer keeps them until the command has run.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* command = app->add_subcommand(
      "info",
      "Print the picture size, pages, frame delay, mode, stream kind, display shape, "
      "scan, chroma, bit rate and duration of MPEG files");
  command->add_option("FILE", options->files, "MPEG files")->required()->type_name("");
  command->add_flag("--json", options->json, "One JSON object a line for each file");
  return {command, [options](const GlobalOptions& global) { return PrintInfo(*options, global); }};
}
