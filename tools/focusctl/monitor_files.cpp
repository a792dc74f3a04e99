/*
 * Formats monitor samples as CSV rows and as an SVG chart, and writes either one as a whole file
 * through output::check_destinations and output::OutputFile. The CSV header and row writers are
 * shared by the whole-file writer and by run_monitor, which streams rows as results arrive. The
 * SVG writer maps host time and raw value onto a fixed 960 by 480 canvas, shades the gaps that
 * find_gaps reports, and draws a grid with ticks spaced by nice_step. It then draws the line of
 * values and a cross on each failed result.
 */
#include "monitor_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "output_file.h"

namespace focus::ctl {

namespace {

// Text for an SVG text node or attribute.
std::string xml_escape(const std::string& text) {
  // Escapes the characters that would end a text node or a double-quoted attribute; every
  // attribute written here uses double quotes.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Fixed-point with `decimals` digits, one by default; 12.345 gives "12.3".
std::string number(double value, int decimals = 1) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A step of 1, 2 or 5 times a power of ten that cuts `span` into about
// `parts` pieces.
double nice_step(double span, int parts) {
  // A zero or negative span gives 1, so the tick loops that add the step always advance.
  if (span <= 0) return 1;
  const double raw = span / parts;
  // `power` is the largest power of ten not above raw, and the step is the first of 1, 2, 5 or 10
  // times it that reaches raw. A span of 2300 in 8 parts gives raw 287.5, power 100 and step 500.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10 * power;
}

// `text` in place of `path`, as the tools write every file.
bool write_whole_file(const std::string& path, const std::string& text) {
  std::vector<output::CheckedDestination> checked;
  std::string reason;
  // The path is checked under the label "FILE" before anything is opened; `reason` is filled on
  // failure but dropped, so callers get only true or false.
  if (!output::check_destinations({{"FILE", path}}, checked, reason)) return false;
  output::OutputFile file;
  return file.open(checked.front(), reason) && file.write(text) && file.finish(reason);
}

}  // namespace

void write_csv_header(std::ostream& out) {
  out << "host_ms,kind,status,code,value\n";
}

void write_csv_row(std::ostream& out, const MonitorSample& sample) {
  // unsigned{} makes each field print as a number even when it is a character type; host_ms gets
  // three decimals.
  out << number(sample.host_ms, 3) << ',' << unsigned{sample.result.kind} << ','
      << unsigned{sample.result.status} << ',' << unsigned{sample.result.code} << ',' << sample.result.value
      << '\n';
}

bool write_samples_csv(const std::string& path, const std::vector<MonitorSample>& samples) {
  // The whole text is built in memory first and then written as one piece.
  std::ostringstream text;
  write_csv_header(text);
  for (const MonitorSample& sample : samples) write_csv_row(text, sample);
  return write_whole_file(path, text.str());
}

std::vector<std::pair<double, double>> find_gaps(const std::vector<MonitorSample>& samples) {
  // Results arrive in bursts, one per read: the intervals that matter are
  // those between distinct read times.
  std::vector<double> intervals;
  // Only positive intervals are kept, so results that share a read time do not pull the median
  // toward zero.
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const double d = samples[i].host_ms - samples[i - 1].host_ms;
    if (d > 0) intervals.push_back(d);
  }
  std::vector<std::pair<double, double>> gaps;
  // Fewer than three distinct intervals give no gaps.
  if (intervals.size() < 3) return gaps;
  std::vector<double> sorted = intervals;
  // nth_element on a copy finds the median without a full sort, the upper one for an even count.
  // Intervals 100, 110, 120 and 500 give a usual interval of 120, so 500 is a gap because it
  // exceeds 360.
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double usual = sorted[sorted.size() / 2];
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const double d = samples[i].host_ms - samples[i - 1].host_ms;
    if (d > 3 * usual) gaps.emplace_back(samples[i - 1].host_ms, samples[i].host_ms);
  }
  return gaps;
}

bool write_samples_svg(const std::string& path, const std::vector<MonitorSample>& samples,
                       const std::string& title) {
  std::ostringstream text;
  write_samples_svg(text, samples, title);
  return write_whole_file(path, text.str());
}

void write_samples_svg(std::ostream& out, const std::vector<MonitorSample>& samples,
                       const std::string& title) {
  constexpr double kWidth = 960, kHeight = 480;
  constexpr double kLeft = 80, kRight = 30, kTop = 40, kBottom = 60;
  const double plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;

  // An empty sample list keeps unit ranges, so the scales below never divide by zero.
  double t_min = 0, t_max = 1, v_min = 0, v_max = 1;
  if (!samples.empty()) {
    t_min = samples.front().host_ms;
    t_max = samples.back().host_ms;
    v_min = v_max = samples.front().result.value;
    for (const MonitorSample& s : samples) {
      v_min = std::min<double>(v_min, s.result.value);
      v_max = std::max<double>(v_max, s.result.value);
    }
  }
  // A single time or a flat value would leave a zero span. Time is widened by 1 ms and value by 1
  // each way, then 5% padding keeps the line off the frame; values 100 to 200 become 95 to 205.
  if (t_max <= t_min) t_max = t_min + 1;
  if (v_max <= v_min) {
    v_min -= 1;
    v_max += 1;
  }
  const double v_pad = (v_max - v_min) * 0.05;
  v_min -= v_pad;
  v_max += v_pad;
  const auto x = [&](double t) { return kLeft + (t - t_min) / (t_max - t_min) * plot_w; };
  // Flipped because SVG y grows downward, so v_max maps to kTop.
  const auto y = [&](double v) { return kTop + (v_max - v) / (v_max - v_min) * plot_h; };

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight
      << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<title>" << xml_escape(title) << "</title>\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kWidth / 2 << "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">"
      << xml_escape(title) << "</text>\n";

  for (const auto& [from, to] : find_gaps(samples)) {
    // Each band is drawn at least 1 px wide, so a short gap stays visible.
    out << "<rect class=\"gap\" x=\"" << number(x(from)) << "\" y=\"" << kTop << "\" width=\""
        << number(std::max(1.0, x(to) - x(from))) << "\" height=\"" << plot_h
        << "\" fill=\"orange\" fill-opacity=\"0.3\"><title>gap of " << number(to - from)
        << " ms</title></rect>\n";
  }

  // Axes with ticks and grid lines.
  out << "<g stroke=\"#ccc\" stroke-width=\"1\">\n";
  const double t_step = nice_step(t_max - t_min, 8);
  // Ticks start at the first multiple of the step not below t_min; the 1e-9 keeps a tick that
  // falls exactly on t_max after rounding in the repeated additions.
  for (double t = std::ceil(t_min / t_step) * t_step; t <= t_max + 1e-9; t += t_step) {
    out << "<line x1=\"" << number(x(t)) << "\" y1=\"" << kTop << "\" x2=\"" << number(x(t)) << "\" y2=\""
        << kTop + plot_h << "\"/>\n";
  }
  const double v_step = nice_step(v_max - v_min, 6);
  for (double v = std::ceil(v_min / v_step) * v_step; v <= v_max + 1e-9; v += v_step) {
    out << "<line x1=\"" << kLeft << "\" y1=\"" << number(y(v)) << "\" x2=\"" << kLeft + plot_w << "\" y2=\""
        << number(y(v)) << "\"/>\n";
  }
  // Labels go in their own group, so they are not drawn with the grid's grey stroke.
  out << "</g>\n<g>\n";
  for (double t = std::ceil(t_min / t_step) * t_step; t <= t_max + 1e-9; t += t_step) {
    out << "<text x=\"" << number(x(t)) << "\" y=\"" << kTop + plot_h + 18 << "\" text-anchor=\"middle\">"
        << number(t, 0) << "</text>\n";
  }
  for (double v = std::ceil(v_min / v_step) * v_step; v <= v_max + 1e-9; v += v_step) {
    out << "<text x=\"" << kLeft - 6 << "\" y=\"" << number(y(v) + 4) << "\" text-anchor=\"end\">"
        << number(v, 0) << "</text>\n";
  }
  out << "</g>\n"
      << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << plot_w << "\" height=\"" << plot_h
      << "\" fill=\"none\" stroke=\"black\"/>\n"
      << "<text x=\"" << kLeft + plot_w / 2 << "\" y=\"" << kHeight - 18
      << "\" text-anchor=\"middle\">host receive time (ms)</text>\n"
      << "<text transform=\"translate(20 " << kTop + plot_h / 2
      << ") rotate(-90)\" text-anchor=\"middle\">value (raw)</text>\n";

  // With no samples the polyline is left out rather than written with no points.
  if (!samples.empty()) {
    out << "<polyline fill=\"none\" stroke=\"steelblue\" stroke-width=\"1.2\" points=\"";
    for (const MonitorSample& s : samples)
      out << number(x(s.host_ms)) << ',' << number(y(s.result.value)) << ' ';
    out << "\"/>\n";
  }
  for (const MonitorSample& s : samples) {
    // Each result whose status is not 1 gets a red cross, 8 px across and centred on its point,
    // with its status, code and time as a tooltip.
    if (s.result.status == 1) continue;
    const double cx = x(s.host_ms), cy = y(s.result.value);
    out << "<path class=\"failure\" d=\"M" << number(cx - 4) << ' ' << number(cy - 4) << " l8 8 m0 -8 l-8 8\""
        << " stroke=\"red\" stroke-width=\"2\"><title>status " << unsigned{s.result.status} << ", code "
        << unsigned{s.result.code} << " at " << number(s.host_ms) << " ms</title></path>\n";
  }
  out << "</svg>\n";
}

}  // namespace focus::ctl
