#!/usr/bin/python3
"""Generates the editor's PNG artwork into resources/images.

Caption pictures: white heavy capitals (DejaVu Sans Bold) on transparent,
cropped to the lettering and resampled to the exact pixel size the editor
expects. Also the product logo and the two maker logos.

Needs only Debian packages: python3-pil and fonts-dejavu-core.
Run from anywhere:  /usr/bin/python3 tools/artwork/make_images.py
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_LIGHT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "images")

# name -> (text, width, height)
LABELS = {
    "air": ("AIR", 139, 58),
    "body": ("BODY", 225, 60),
    "click": ("CLICK", 232, 60),
    "clip": ("CLIP", 174, 60),
    "crack": ("CRACK", 274, 60),
    "drive": ("DRIVE", 237, 58),
    "drums": ("DRUMS", 283, 60),
    "glue": ("GLUE", 202, 60),
    "hp": ("HP", 60, 33),
    "kick": ("KICK", 188, 60),
    "lp": ("LP", 52, 33),
    "mix": ("MIX", 145, 56),
    "n1": ("1", 15, 33),
    "n2": ("2", 25, 34),
    "n3": ("3", 25, 33),
    "out": ("OUT", 92, 34),
    "punch": ("PUNCH", 271, 60),
    "snap": ("SNAP", 215, 60),
    "snare": ("SNARE", 263, 60),
    "sub": ("SUB", 157, 60),
    "tail": ("TAIL", 172, 58),
    "tight": ("TIGHT", 233, 60),
    "weight": ("WEIGHT", 320, 60),
    "width": ("WIDTH", 271, 58),
}

SUPERSAMPLE = 8  # lettering is drawn this much larger, then reduced


def render_mask(text, font_path, cap_px, tracking=0.0):
    """Coverage mask of text, cropped to the ink, cap height about cap_px."""
    font = ImageFont.truetype(font_path, int(cap_px / 0.73))
    pad = int(cap_px)
    advance = [font.getlength(c) for c in text]
    total = int(sum(advance) + tracking * cap_px * max(0, len(text) - 1)) + 2 * pad
    img = Image.new("L", (total, int(cap_px * 2.2) + 2 * pad), 0)
    d = ImageDraw.Draw(img)
    x = pad
    for c, a in zip(text, advance):
        d.text((x, pad), c, fill=255, font=font)
        x += a + tracking * cap_px
    return img.crop(img.getbbox())


def white_on_transparent(mask):
    rgba = Image.new("RGBA", mask.size, (255, 255, 255, 0))
    rgba.putalpha(mask)
    return rgba


def make_label(text, w, h):
    mask = render_mask(text, FONT, h * SUPERSAMPLE, tracking=0.04)
    mask = mask.resize((w, h), Image.Resampling.BOX)
    return white_on_transparent(mask)


def fit_into(mask, box_w, box_h):
    """Scales a mask to fit box_w x box_h, aspect kept."""
    s = min(box_w / mask.width, box_h / mask.height)
    return mask.resize((max(1, round(mask.width * s)), max(1, round(mask.height * s))), Image.Resampling.LANCZOS)


def coloured(mask, rgb):
    img = Image.new("RGBA", mask.size, rgb + (0,))
    img.putalpha(mask)
    return img


def make_product_logo():
    W, H = 800, 198
    canvas = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    # Slanted heavy lettering: draw upright, then shear.
    mask = render_mask("ZUK!", FONT, 150 * 2, tracking=0.02)
    shear = 0.18
    sw = int(mask.width + shear * mask.height)
    mask = mask.transform((sw, mask.height), Image.Transform.AFFINE,
                          (1, shear, -shear * mask.height, 0, 1, 0), Image.Resampling.BICUBIC)
    mask = mask.crop(mask.getbbox())
    mask = fit_into(mask, 560, 170)
    y = (H - mask.height) // 2 - 6
    canvas.alpha_composite(coloured(mask, (0xF0, 0x4A, 0x13)), (8, y))
    # Three speed bars after the lettering, fading out.
    d = ImageDraw.Draw(canvas)
    x0 = 8 + mask.width + 24
    for i, (length, alpha) in enumerate([(170, 255), (130, 190), (90, 120)]):
        top = y + 34 + i * 40
        d.rounded_rectangle((x0 + i * 18, top, x0 + i * 18 + length, top + 20), radius=10,
                            fill=(0xF0, 0x4A, 0x13, alpha))
    # A thin white underline that ties the mark together.
    d.rectangle((8, H - 14, W - 8, H - 10), fill=(255, 255, 255, 70))
    return canvas


def maker_mark(size):
    """A round 'B' badge, size x size, white on transparent."""
    ss = size * 4
    img = Image.new("L", (ss, ss), 0)
    d = ImageDraw.Draw(img)
    t = ss // 14
    d.ellipse((t // 2, t // 2, ss - t // 2, ss - t // 2), outline=255, width=t)
    b = render_mask("B", FONT, ss * 0.48)
    img.paste(255, ((ss - b.width) // 2, (ss - b.height) // 2), b)
    return img.resize((size, size), Image.Resampling.LANCZOS)


def make_brellow_wide():
    W, H = 720, 110
    canvas = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    mark = maker_mark(104)
    canvas.alpha_composite(white_on_transparent(mark), (0, 3))
    name = fit_into(render_mask("BRELLOW", FONT, 64 * 4, tracking=0.10), 330, 64)
    canvas.alpha_composite(white_on_transparent(name), (126, (H - name.height) // 2))
    studios = fit_into(render_mask("STUDIOS", FONT_LIGHT, 64 * 4, tracking=0.16), W - 126 - name.width - 30, 64)
    canvas.alpha_composite(white_on_transparent(studios), (126 + name.width + 28, (H - studios.height) // 2))
    return canvas


def make_brellow_stacked():
    W, H = 400, 258
    canvas = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    mark = maker_mark(130)
    canvas.alpha_composite(white_on_transparent(mark), ((W - 130) // 2, 0))
    name = fit_into(render_mask("BRELLOW", FONT, 60 * 4, tracking=0.10), W, 60)
    canvas.alpha_composite(white_on_transparent(name), ((W - name.width) // 2, 148))
    studios = fit_into(render_mask("STUDIOS", FONT_LIGHT, 36 * 4, tracking=0.30), W - 80, 36)
    canvas.alpha_composite(white_on_transparent(studios), ((W - studios.width) // 2, H - studios.height - 2))
    return canvas


def save(img, name, size):
    assert img.size == size, (name, img.size, size)
    img.save(os.path.join(OUT, name + ".png"), optimize=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (text, w, h) in LABELS.items():
        save(make_label(text, w, h), name, (w, h))
    save(make_product_logo(), "logo", (800, 198))
    save(make_brellow_wide(), "brellow_wide", (720, 110))
    save(make_brellow_stacked(), "brellow_stacked", (400, 258))
    return 0


if __name__ == "__main__":
    sys.exit(main())
