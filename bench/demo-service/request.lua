-- wrk script for bench/demo-service/run: one fixed GET, its target from BENCH_PATH; with
-- BENCH_CLOSE=1 every request asks for "Connection: close", so wrk opens a new connection for
-- each request as the Pelorin client does. Prints one summary line labelled BENCH_LABEL.
wrk.method = "GET"
wrk.path = os.getenv("BENCH_PATH")
if os.getenv("BENCH_CLOSE") == "1" then
  wrk.headers["Connection"] = "close"
end

function done(summary, latency, requests)
  local errors = summary.errors
  local failed = errors.connect + errors.read + errors.write + errors.status + errors.timeout
  io.write(string.format("%-34s %9.0f req/s   p50 %8.2f ms   p99 %8.2f ms   errors %d\n",
                         os.getenv("BENCH_LABEL"), summary.requests / (summary.duration / 1e6),
                         latency:percentile(50) / 1000, latency:percentile(99) / 1000, failed))
end
