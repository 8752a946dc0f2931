// The npm eventsource-parser on the stream of bench/sse/parser_bench.cpp (20,000 events of 100 bytes,
// an id line and a data line each), fed in chunks of 1 byte, 1 KiB and 64 KiB, each event counted and
// its id kept, in wall-clock time. Writes the Google Benchmark form scripts/bench reads: one entry per
// repetition, named "peer:eventsource_parser/parse/<split>" to pair with the C++ "ours/parse/<split>",
// with bytes_per_second. The parser is given text, so it does no UTF-8 check (the C++ parser
// checks every byte), and chunks are cut before the clock starts, as the C++ side cuts them for free
// with string views. Version 4 of the package declares Node >= 22.12 but runs here on Node 20.
//
// Usage: node peer-eventsource-parser.mjs OUT.json   (repetitions: ZORBEL_BENCH_REPETITIONS, default 9)
import { writeFileSync } from 'node:fs';
import { createParser } from 'eventsource-parser';

const events = 20000;
const splits = [1, 1024, 64 * 1024];
const out = process.argv[2];
const repeats = Number(process.env.ZORBEL_BENCH_REPETITIONS ?? 9);

function hundredByteEvent(i) {
  const head = `id: ${i}\ndata: `;
  return head + 'x'.repeat(100 - head.length - 2) + '\n\n';
}

let body = '';
for (let i = 0; i < events; ++i) body += hundredByteEvent(i);

function chunksOf(text, split) {
  const chunks = [];
  for (let at = 0; at < text.length; at += split) chunks.push(text.slice(at, at + split));
  return chunks;
}

// One pass over the stream; returns seconds taken and checks that every event came out.
function run(chunks) {
  let dispatched = 0;
  let lastId;
  const parser = createParser({
    onEvent(event) {
      ++dispatched;
      lastId = event.id;
    },
  });
  const start = process.hrtime.bigint();
  for (const chunk of chunks) parser.feed(chunk);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (dispatched !== events || lastId !== String(events - 1)) throw new Error(`${dispatched} events dispatched`);
  return seconds;
}

const benchmarks = [];
for (const split of splits) {
  const chunks = chunksOf(body, split);
  run(chunks);  // warm-up: lets the JIT compile the parser's paths for this split
  for (let r = 0; r < repeats; ++r) {
    const seconds = run(chunks);
    benchmarks.push({ name: `peer:eventsource_parser/parse/${split}`, real_time: seconds, time_unit: 's',
                      bytes_per_second: body.length / seconds });
  }
}
const text = JSON.stringify({ benchmarks }, null, 1);
if (out) writeFileSync(out, text);
else console.log(text);
