// The npm eventsource-parser on the stream of bench/sse/parser_bench.cpp (20,000 events of 100 bytes,
// an id line and a data line each), fed in chunks of 1 byte, 1 KiB and 64 KiB, each event counted and
// its id kept, in wall-clock time. Prints one JSON object per split,
// {"name": "ParserThroughput/<split>", "bytes_per_second": N}, the median of the repeats; the names are
// those of the C++ benchmark. The parser is given text, so it does no UTF-8 check (the C++ parser
// checks every byte), and chunks are cut before the clock starts, as the C++ side cuts them for free
// with string views. Version 4 of the package declares Node >= 22.12 but runs here on Node 20.
//
// Usage: node eventsource_parser_bench.mjs [repeats]   (default 9)
import { createParser } from 'eventsource-parser';

const events = 20000;
const splits = [1, 1024, 64 * 1024];
const repeats = Number(process.argv[2] ?? 9);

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

for (const split of splits) {
  const chunks = chunksOf(body, split);
  run(chunks);  // warm-up: lets the JIT compile the parser's paths for this split
  const times = [];
  for (let r = 0; r < repeats; ++r) times.push(run(chunks));
  times.sort((a, b) => a - b);
  const median = times[Math.floor(times.length / 2)];
  console.log(JSON.stringify({ name: `ParserThroughput/${split}`, bytes_per_second: Math.round(body.length / median) }));
}
