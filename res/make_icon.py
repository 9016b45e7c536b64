#!/usr/bin/python3
"""Draws the program's icon, a folder with a padlock in front of it, into res/zorvane.ico.

Run it again after changing the drawing (needs Debian's python3-pil); the build only uses the
.ico it wrote. Each size is drawn on its own, eight times larger and then reduced by averaging
(no ringing at the edges), with strokes kept at least a pixel and a half wide, so the padlock
still reads at 16 pixels. The sizes are the ones Explorer and the taskbar ask for at 100 to
200 % scaling. Sizes below 256 are stored as 32-bit bitmaps with their AND mask (every Windows
reads those); 256 as PNG, as Windows expects at that size.

usage: res/make_icon.py [output.ico] [--png DIR]   (--png also writes one PNG per size)
"""
import argparse
import io
import struct
from pathlib import Path

from PIL import Image, ImageDraw

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
SCALE = 8  # drawn this many times larger, then reduced with a good filter

FOLDER_BACK = (201, 138, 32, 255)
FOLDER_FRONT = (246, 190, 72, 255)
FOLDER_EDGE = (150, 98, 18, 255)
SHACKLE = (120, 132, 150, 255)
LOCK_BODY = (38, 62, 98, 255)
LOCK_EDGE = (22, 36, 60, 255)
KEYHOLE = (236, 241, 248, 255)


def draw(size):
    """One square image of the icon at size pixels, with transparency."""
    big = size * SCALE
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    pen = ImageDraw.Draw(image)

    def px(v):
        return round(v * big)

    # Outline and stroke widths in pixels of the final size, never thinner than the screen shows.
    edge = max(1.0, size / 32) * SCALE
    shackle_width = max(1.6, size * 0.075) * SCALE

    # The folder: its back with the tab, then the front flap, both with a darker edge.
    pen.rounded_rectangle([px(0.03), px(0.14), px(0.97), px(0.86)], radius=px(0.06), fill=FOLDER_EDGE)
    pen.rounded_rectangle([px(0.03), px(0.08), px(0.44), px(0.30)], radius=px(0.06), fill=FOLDER_EDGE)
    pen.rounded_rectangle([px(0.03) + edge, px(0.14) + edge, px(0.97) - edge, px(0.86) - edge],
                          radius=px(0.05), fill=FOLDER_BACK)
    pen.rounded_rectangle([px(0.03) + edge, px(0.08) + edge, px(0.44) - edge, px(0.30)],
                          radius=px(0.05), fill=FOLDER_BACK)
    pen.rounded_rectangle([px(0.03), px(0.28), px(0.97), px(0.88)], radius=px(0.06), fill=FOLDER_EDGE)
    pen.rounded_rectangle([px(0.03) + edge, px(0.28) + edge, px(0.97) - edge, px(0.88) - edge],
                          radius=px(0.05), fill=FOLDER_FRONT)

    # The padlock, in front of the folder's lower right: the shackle, then the body over its feet.
    left, right, top, bottom = 0.47, 0.97, 0.56, 0.99
    centre = (left + right) / 2
    half = 0.16
    shackle_top = 0.34
    half_px = px(half)
    box = [px(centre) - half_px, px(shackle_top), px(centre) + half_px, px(shackle_top) + 2 * half_px]
    # A dark rim around the shackle keeps it apart from the folder behind it. Arcs are drawn
    # inwards from their box, so each leg lines up with the arc above it.
    rim = round(shackle_width + 2 * edge)
    pen.arc(box, 180, 360, fill=LOCK_EDGE, width=rim)
    legs_top = px(shackle_top) + half_px
    for x in (box[0], box[2] - rim):
        pen.rectangle([x, legs_top, x + rim, px(top) + edge], fill=LOCK_EDGE)
    pen.arc([box[0] + edge, box[1] + edge, box[2] - edge, box[3] - edge], 180, 360, fill=SHACKLE,
            width=round(shackle_width))
    for x in (box[0] + edge, box[2] - edge - round(shackle_width)):
        pen.rectangle([x, legs_top, x + shackle_width, px(top)], fill=SHACKLE)
    pen.rounded_rectangle([px(left), px(top), px(right), px(bottom)], radius=px(0.07), fill=LOCK_EDGE)
    pen.rounded_rectangle([px(left) + edge, px(top) + edge, px(right) - edge, px(bottom) - edge],
                          radius=px(0.06), fill=LOCK_BODY)

    # The keyhole: a round head and a short slot, drawn only where there is room for it.
    if size >= 20:
        hole_y = (top + bottom) / 2 - 0.03
        r = max(0.045, 1.2 / size)
        pen.ellipse([px(centre - r), px(hole_y - r), px(centre + r), px(hole_y + r)], fill=KEYHOLE)
        slot = max(0.025, 0.7 / size)
        pen.rectangle([px(centre - slot), px(hole_y), px(centre + slot), px(hole_y + 0.11)], fill=KEYHOLE)
    else:
        pen.rectangle([px(centre) - SCALE // 2, px(top) + 2 * SCALE, px(centre) + SCALE // 2,
                       px(bottom) - 2 * SCALE], fill=KEYHOLE)

    return image.resize((size, size), Image.Resampling.BOX)


def bitmap_entry(image):
    """A 32-bit icon bitmap: header with doubled height, BGRA rows bottom-up, then the AND mask."""
    size = image.width
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    pixels = image.load()
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = pixels[x, y]
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    return header + b"".join(rows) + b"".join(mask_rows)


def png_entry(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


def write_ico(path, images):
    entries = [png_entry(im) if im.width >= 256 else bitmap_entry(im) for im in images]
    directory = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for image, data in zip(images, entries):
        side = image.width if image.width < 256 else 0  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    Path(path).write_bytes(bytes(directory) + b"".join(entries))


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser()
    parser.add_argument("output", nargs="?", default=str(here / "zorvane.ico"))
    parser.add_argument("--png", help="also write icon-<size>.png into this folder")
    args = parser.parse_args()
    images = [draw(size) for size in SIZES]
    write_ico(args.output, images)
    if args.png:
        Path(args.png).mkdir(parents=True, exist_ok=True)
        for image in images:
            image.save(Path(args.png) / f"icon-{image.width}.png")


if __name__ == "__main__":
    main()
