/*
 * Builds metoz_sample and get_ancillary calls from the same pixels and returns both results as
 * Answer, so that a test can compare them with ==. Requests are flattened into the C structs as
 * raw pointers into the caller's vectors and strings, which therefore have to outlive the call.
 * Failures are recorded as non-fatal expectations, so an Answer comes back even then.
 */
#include "context_calls.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "legacy_request.hpp"
#include "metoz.h"

namespace context_test {

Pixels spread_pixels(std::size_t n) {
  Pixels px;
  // The fixed seed and the wrap of uint32_t arithmetic modulo 2^32 give the same pixels on every
  // run.
  uint32_t state = 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, which a float holds exactly, so the quotient lies in [0,
    // 1).
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  for (std::size_t k = 0; k < n; ++k) {
    px.lat.push_back(-90.0f + 180.0f * next());
    px.lon.push_back(-180.0f + 360.0f * next());
  }
  const float edges[][2] = {{0, 0},          {10, 10},       {90, 0},         {-90, 0},
                            {89.9f, 179.9f}, {-89.9f, -180}, {45, -180},      {45, 170},
                            {45, 175},       {45, 179.99f},  {-45, -179.99f}, {85, -172.5f},
                            {-85, 172.5f},   {0, -175},      {5, 180}};
  // The 15 edge positions come on top of n, so buffers must be sized by px.size(): n = 100 gives
  // 115 pixels.
  for (const auto &e : edges) {
    px.lat.push_back(e[0]);
    px.lon.push_back(e[1]);
  }
  return px;
}

bool Answer::operator==(const Answer &o) const {
  // The size test comes first to keep memcmp inside o.value. Comparing bytes tells -0.0f from 0.0f
  // and lets NaNs of identical bits match, which == on floats would not.
  return value.size() == o.value.size() &&
         std::memcmp(value.data(), o.value.data(), value.size() * sizeof(float)) == 0 &&
         std::memcmp(diff.data(), o.diff.data(), diff.size() * sizeof(float)) == 0 &&
         flag == o.flag;
}

Answer exported(const Pixels &px, int16_t year, int16_t day, int32_t msec, const std::string &f1,
                const std::string &f2, const std::string &f3, const std::string &correction,
                int16_t parm) {
  support::Call c = support::files_call(year, day, msec, f1, f2, f3, correction, parm);
  c.lat = px.lat.data();
  c.lon = px.lon.data();
  c.npix = static_cast<int32_t>(px.size());
  const support::Outcome o = support::call(c);
  EXPECT_EQ(o.rc, 0) << o.printed;
  Answer a;
  a.value = o.value;
  a.diff = o.diff;
  a.flag = o.flag;
  return a;
}

std::vector<Answer> sample(metoz_context *ctx, const Request &r, const Pixels &px, int *status,
                           const LineTimes *lines) {
  std::vector<Answer> answers(r.params.size(), Answer(px.size()));
  std::vector<metoz_output> outputs;
  // These pointers go into the vectors of answers, which must not be resized before metoz_sample
  // returns.
  for (Answer &a : answers) outputs.push_back({a.value.data(), a.diff.data(), a.flag.data()});
  std::vector<const char *> files;
  for (const std::string &f : r.files) files.push_back(f.c_str());
  // Zeroed so that line_offset stays null when lines is null.
  metoz_request q{};
  q.params = r.params.data();
  q.nparams = r.params.size();
  q.year = r.year;
  q.day = r.day;
  q.msec = r.msec;
  q.time_offset = r.time_offset.empty() ? nullptr : r.time_offset.data();
  q.files = files.data();
  q.nfiles = files.size();
  q.correction = r.correction.empty() ? nullptr : r.correction.c_str();
  q.lat = px.lat.data();
  q.lon = px.lon.data();
  q.npix = px.size();
  if (lines != nullptr) {
    q.line_offset = lines->offsets.data();
    q.pixels_per_line = lines->pixels_per_line;
  }
  q.sources = r.sources.empty() ? nullptr : r.sources.data();
  q.nsources = r.sources.size();
  *status = metoz_sample(ctx, &q, outputs.data());
  return answers;
}

std::vector<Answer> sample_ok(metoz_context *ctx, const Request &r, const Pixels &px) {
  int status = -1;
  std::vector<Answer> answers = sample(ctx, r, px, &status);
  EXPECT_EQ(status, METOZ_OK) << metoz_context_message(ctx);
  return answers;
}

metoz_context *new_context(uint32_t threads, std::size_t budget) {
  metoz_options o;
  // Fills in the defaults first; called later, it would overwrite the two settings below.
  metoz_options_init(&o);
  o.threads = threads;
  o.memory_budget = budget;
  return metoz_context_new(&o);
}

}  // namespace context_test
