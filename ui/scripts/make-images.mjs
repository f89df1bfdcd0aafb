// Draws the two logo images (our own artwork: five rounded sound bars) and writes them as 8-bit RGBA PNG
// files into public/images/. Run by hand when the artwork changes; the PNGs are committed.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "images");

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
function png(width, height, rgba) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA, deflate, no filter method variants, no interlace
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0;
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([signature, chunk("IHDR", ihdr), chunk("IDAT", deflateSync(raw, { level: 9 })), chunk("IEND", Buffer.alloc(0))]);
}

// Signed distance to a rounded rectangle centred at (cx, cy).
function roundedBox(px, py, cx, cy, halfW, halfH, r) {
  const qx = Math.abs(px - cx) - (halfW - r);
  const qy = Math.abs(py - cy) - (halfH - r);
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}
const coverage = (d) => Math.min(1, Math.max(0, 0.5 - d));

// Layers are painted back to front; each is [distance(px, py), [r, g, b]].
function draw(width, height, layers) {
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (const [distance, color] of layers) {
        const c = coverage(distance(x + 0.5, y + 0.5));
        if (c === 0) continue;
        const outA = c + a * (1 - c);
        r = (color[0] * c + r * a * (1 - c)) / outA;
        g = (color[1] * c + g * a * (1 - c)) / outA;
        b = (color[2] * c + b * a * (1 - c)) / outA;
        a = outA;
      }
      const i = (y * width + x) * 4;
      data[i] = Math.round(r);
      data[i + 1] = Math.round(g);
      data[i + 2] = Math.round(b);
      data[i + 3] = Math.round(a * 255);
    }
  }
  return data;
}

function bars(width, height, scale) {
  const heights = [0.34, 0.62, 0.86, 0.62, 0.34];
  const barW = width * 0.1 * scale;
  const gap = width * 0.055 * scale;
  const total = heights.length * barW + (heights.length - 1) * gap;
  return heights.map((h, i) => {
    const cx = width / 2 - total / 2 + barW / 2 + i * (barW + gap);
    const halfH = (height * h * scale) / 2;
    return (px, py) => roundedBox(px, py, cx, height / 2, barW / 2, halfH, barW / 2);
  });
}

const orange = [249, 115, 22];
const white = [255, 255, 255];
const cream = [248, 246, 243];

mkdirSync(out, { recursive: true });

// The logo: an orange disc with white bars on a transparent background.
{
  const w = 686, h = 699;
  const disc = (px, py) => Math.hypot(px - w / 2, py - h / 2) - Math.min(w, h) / 2 + 4;
  const layers = [[disc, orange], ...bars(w, h, 0.78).map((d) => [d, white])];
  writeFileSync(join(out, "vocaria-logo.png"), png(w, h, draw(w, h, layers)));
}

// The second image: orange bars on a light rounded square.
{
  const s = 712;
  const tile = (px, py) => roundedBox(px, py, s / 2, s / 2, s / 2 - 2, s / 2 - 2, s * 0.22);
  const layers = [[tile, cream], ...bars(s, s, 0.9).map((d) => [d, orange])];
  writeFileSync(join(out, "vocraia-logo-light.png"), png(s, s, draw(s, s, layers)));
}
