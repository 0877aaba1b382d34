#!/usr/bin/python3
"""Synthetic mirror pictures with exact axes, for training the free search's judge.

Each picture: a crop of a freely licensed background (Debian's wallpaper and background packages, the
sample pictures of scikit-image), 0 to 3 unsymmetric distractor crops, then one mirror-symmetric
object (4/7 of the pictures), two (1/7), a mirror band across the whole picture (1/7) or none (1/7).
An object is one half of a natural crop or a drawing program's stamp mirrored onto the other half
under a symmetric mask, 0.25 to 0.9 of the picture, anywhere, upright within 3 degrees on half the
pictures, level within 3 on 12%, at any angle otherwise; made slightly unsymmetric (lighting, colour
on one side, shear), then occluders, blur, noise, gain and JPEG at quality 35 to 95.

    make_pictures.py OUT_FOLDER COUNT [--seed N] [--first K] [--workers 4] [--png-side N]

writes OUT_FOLDER/NNNNNN.jpg and OUT_FOLDER/axes.csv (name,x1,y1,x2,y2,width,height, one row per
planted axis; a picture without an axis has a row with empty coordinates). Picture i depends only on
the seed and i, so the folder is the same however many workers make it.
"""
import argparse
import glob
import io
import math
import os
import sys
from multiprocessing import Pool

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

SOURCE_GLOBS = [
    "/usr/share/backgrounds/gnome/*.jpg", "/usr/share/backgrounds/gnome/*.png", "/usr/share/backgrounds/gnome/*.webp",
    "/usr/share/backgrounds/mate/*/*.jpg", "/usr/share/backgrounds/mate/*/*.png",
    "/usr/share/wallpapers/*/contents/images/*.jpg", "/usr/share/wallpapers/*/contents/images/*.png",
]
SKIMAGE_NAMES = ["astronaut.png", "chelsea.png", "coffee.png", "rocket.jpg", "motorcycle_left.png", "motorcycle_right.png",
                 "hubble_deep_field.jpg", "brick.png", "grass.png", "gravel.png", "color.png", "ihc.png", "camera.png",
                 "moon.png", "page.png", "retina.jpg", "horse.png", "immunohistochemistry.png", "lily.png", "cell.png",
                 "coins.png", "text.png"]
STAMP_GLOB = "/usr/share/tuxpaint/stamps/**/*.png"
LONGER_SIDE = 512
SOURCE_SIDE = 900

SOURCES = []
STAMPS = []


def load_sources():
    paths = []
    for pattern in SOURCE_GLOBS:
        paths += glob.glob(pattern)
    skimage = "/usr/lib/python3/dist-packages/skimage/data"
    paths += [os.path.join(skimage, n) for n in SKIMAGE_NAMES if os.path.exists(os.path.join(skimage, n))]
    # A wallpaper comes in many sizes: its largest only.
    largest = {}
    for path in sorted(set(paths)):
        key = os.path.dirname(path) if "/usr/share/wallpapers/" in path else path
        if key not in largest or os.path.getsize(path) > os.path.getsize(largest[key]):
            largest[key] = path
    for path in sorted(largest.values()):
        try:
            im = Image.open(path)
            im.draft("RGB", (SOURCE_SIDE, SOURCE_SIDE))
            im = im.convert("RGB")
            im.thumbnail((SOURCE_SIDE, SOURCE_SIDE), Image.BILINEAR)
            if min(im.size) >= 64:
                SOURCES.append(np.asarray(im, dtype=np.uint8))
        except Exception as e:  # a picture PIL cannot read is left out, said once
            print("skipped %s: %s" % (path, e), file=sys.stderr)
    for path in sorted(glob.glob(STAMP_GLOB, recursive=True)):
        try:
            im = Image.open(path).convert("RGBA")
            im.thumbnail((400, 400), Image.BILINEAR)
            a = np.asarray(im, dtype=np.uint8)
            if min(a.shape[:2]) >= 32 and (a[..., 3] > 128).mean() > 0.15:
                STAMPS.append(a)
        except Exception as e:
            print("skipped %s: %s" % (path, e), file=sys.stderr)


def crop(rng, w, h):
    """A random crop of a random source, resized to w x h (float RGB)."""
    src = SOURCES[rng.integers(len(SOURCES))]
    sh, sw = src.shape[:2]
    scale = rng.uniform(0.3, 1.0)
    cw = max(16, int(sw * scale))
    ch = max(16, int(cw * h / w))
    if ch > sh:
        ch = sh
        cw = max(16, min(sw, int(ch * w / h)))
    x0 = rng.integers(0, sw - cw + 1)
    y0 = rng.integers(0, sh - ch + 1)
    im = Image.fromarray(src[y0:y0 + ch, x0:x0 + cw]).resize((w, h), Image.BILINEAR)
    a = np.asarray(im, dtype=np.float32)
    if rng.random() < 0.5:
        a = a[:, ::-1]
    return a


def symmetric_mask(rng, d):
    """A mask of d x d symmetric about the vertical centre line: rectangle, ellipse or blob."""
    kind = rng.integers(3)
    yy, xx = np.mgrid[0:d, 0:d].astype(np.float32)
    cx = (d - 1) / 2.0
    u = (xx - cx) / (d / 2.0)
    v = (yy - (d - 1) / 2.0) / (d / 2.0)
    aspect = rng.uniform(0.45, 1.0)
    if kind == 0:
        m = (np.abs(u) <= aspect) & (np.abs(v) <= 1.0)
    elif kind == 1:
        m = (u / aspect) ** 2 + v ** 2 <= 1.0
    else:
        theta = np.arctan2(v, np.abs(u))  # symmetric in u
        r = np.sqrt((u / aspect) ** 2 + v ** 2)
        radius = 0.75 * np.ones_like(theta)
        for k in range(1, 5):
            radius += rng.uniform(-0.12, 0.12) / k * np.cos(k * theta + rng.uniform(0, 2 * math.pi))
        m = r <= np.clip(radius, 0.3, 1.0)
    return m.astype(np.float32)


def make_object(rng, d):
    """RGBA float object of d x d, mirror-symmetric about its vertical centre line before the flaws."""
    if STAMPS and rng.random() < 0.4:
        s = STAMPS[rng.integers(len(STAMPS))]
        im = Image.fromarray(s)
        sw, sh = im.size
        k = d / max(sw, sh)
        im = im.resize((max(2, int(sw * k)), max(2, int(sh * k))), Image.BILINEAR)
        canvas = Image.new("RGBA", (d, d), (0, 0, 0, 0))
        canvas.paste(im, ((d - im.size[0]) // 2, (d - im.size[1]) // 2))
        a = np.asarray(canvas, dtype=np.float32)
        rgb, alpha = a[..., :3], a[..., 3] / 255.0
        # Take the side with more of the stamp, so a stamp drawn off centre still fills the object.
        if rng.random() < 0.5:
            rgb, alpha = rgb[:, ::-1], alpha[:, ::-1]
    else:
        rgb = crop(rng, d, d)
        alpha = symmetric_mask(rng, d)
    half = d // 2
    rgb = rgb.copy()
    alpha = alpha.copy()
    rgb[:, d - half:] = rgb[:, :half][:, ::-1]
    alpha[:, d - half:] = alpha[:, :half][:, ::-1]
    # Flaws: lighting across, a colour shift on one side, a detail changed.
    xx = np.linspace(-1, 1, d, dtype=np.float32)[None, :, None]
    rgb = rgb * (1.0 + rng.uniform(-0.25, 0.25) * xx)
    if rng.random() < 0.4:
        side = slice(half, d) if rng.random() < 0.5 else slice(0, half)
        rgb[:, side] += rng.uniform(-18, 18, size=3).astype(np.float32)
    if rng.random() < 0.3:
        s = max(2, int(d * rng.uniform(0.08, 0.2)))
        x0, y0 = rng.integers(0, d - s), rng.integers(0, d - s)
        rgb[y0:y0 + s, x0:x0 + s] = crop(rng, s, s)
    return np.clip(rgb, 0, 255), np.clip(alpha, 0, 1)


def axis_extent(alpha):
    """Top and bottom rows of the mask along its centre columns."""
    d = alpha.shape[0]
    c = alpha[:, max(0, d // 2 - 2):d // 2 + 2].max(axis=1)
    rows = np.nonzero(c > 0.5)[0]
    if len(rows) < 2:
        return 0.0, d - 1.0
    return float(rows[0]), float(rows[-1])


def draw_angle(rng):
    """Direction of the axis from up, degrees: upright within 3 (1/2), level within 3 (12%), any."""
    r = rng.random()
    if r < 0.5:
        return rng.uniform(-3, 3)
    if r < 0.62:
        return 90.0 + rng.uniform(-3, 3)
    return rng.uniform(-90, 90)


def paste_object(rng, pic, share):
    h, w = pic.shape[:2]
    d = max(24, int(share * min(w, h) * rng.uniform(0.9, 1.25)))
    d = min(d, int(1.4 * min(w, h)))
    rgb, alpha = make_object(rng, d)
    top, bottom = axis_extent(alpha)
    angle = draw_angle(rng)
    shear = rng.uniform(-0.04, 0.04)
    rgba = np.concatenate([rgb, alpha[..., None] * 255.0], axis=2).astype(np.uint8)
    im = Image.fromarray(rgba, "RGBA")
    if abs(shear) > 0.005:
        im = im.transform(im.size, Image.AFFINE, (1, shear, -shear * d / 2, 0, 1, 0), Image.BILINEAR)
    rot = im.rotate(angle, resample=Image.BILINEAR, expand=True)
    rw, rh = rot.size
    # Centre anywhere the object stays mostly in the picture.
    cx = rng.uniform(0.25 * min(w, rw), w - 0.25 * min(w, rw))
    cy = rng.uniform(0.25 * min(h, rh), h - 0.25 * min(h, rh))
    ox, oy = int(round(cx - rw / 2.0)), int(round(cy - rh / 2.0))
    layer = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    layer.paste(rot, (ox, oy))
    a = np.asarray(layer, dtype=np.float32)
    al = a[..., 3:4] / 255.0
    pic[:] = pic * (1 - al) + a[..., :3] * al
    # The axis: the object's centre column from top to bottom of its mask, turned with it (PIL turns
    # counter-clockwise on the screen by `angle`).
    t = math.radians(angle)
    ocx, ocy = (d - 1) / 2.0, (d - 1) / 2.0
    rcx, rcy = ox + (rw - 1) / 2.0, oy + (rh - 1) / 2.0
    ends = []
    for yy in (top, bottom):
        dx, dy = 0.0, yy - ocy
        ends.append((rcx + dx * math.cos(t) + dy * math.sin(t), rcy - dx * math.sin(t) + dy * math.cos(t)))
    return clip_segment(ends, w, h)


def clip_segment(ends, w, h):
    (x1, y1), (x2, y2) = ends
    t0, t1 = 0.0, 1.0
    dx, dy = x2 - x1, y2 - y1
    for p, q in ((-dx, x1), (dx, w - 1 - x1), (-dy, y1), (dy, h - 1 - y1)):
        if abs(p) < 1e-12:
            if q < 0:
                return None
            continue
        r = q / p
        if p < 0:
            t0 = max(t0, r)
        else:
            t1 = min(t1, r)
    if t1 - t0 < 0.2:
        return None
    return (x1 + t0 * dx, y1 + t0 * dy, x1 + t1 * dx, y1 + t1 * dy)


def mirror_band(rng, pic):
    """The picture mirrored about an upright (or level) line over a band of it."""
    h, w = pic.shape[:2]
    level = rng.random() < 0.15
    a = pic.transpose(1, 0, 2) if level else pic
    hh, ww = a.shape[:2]
    c = int(ww * rng.uniform(0.35, 0.65))
    half = min(c, ww - c)
    y0 = int(hh * rng.uniform(0.0, 0.4)) if rng.random() < 0.5 else 0
    y1 = hh - (int(hh * rng.uniform(0.0, 0.3)) if rng.random() < 0.5 else 0)
    if y1 - y0 < 0.4 * hh:
        y0, y1 = 0, hh
    a[y0:y1, c:c + half] = a[y0:y1, c - half:c][:, ::-1]
    axis = (c - 0.5, y0, c - 0.5, y1 - 1)
    if level:
        axis = (axis[1], axis[0], axis[3], axis[2])
    return axis


def make_picture(args):
    index, seed, folder, png_side = args
    rng = np.random.default_rng([seed, index])
    aspect = rng.uniform(0.6, 1.0)
    w, h = LONGER_SIDE, int(LONGER_SIDE * aspect)
    if rng.random() < 0.5:
        w, h = h, w
    pic = crop(rng, w, h)
    for _ in range(rng.integers(0, 4)):
        dw, dh = int(w * rng.uniform(0.15, 0.5)), int(h * rng.uniform(0.15, 0.5))
        x0, y0 = rng.integers(0, w - dw), rng.integers(0, h - dh)
        pic[y0:y0 + dh, x0:x0 + dw] = crop(rng, dw, dh)
    kind = rng.integers(7)
    axes = []
    if kind < 4:
        axes.append(paste_object(rng, pic, rng.uniform(0.25, 0.9)))
    elif kind == 4:
        axes.append(paste_object(rng, pic, rng.uniform(0.25, 0.55)))
        axes.append(paste_object(rng, pic, rng.uniform(0.25, 0.55)))
    elif kind == 5:
        axes.append(mirror_band(rng, pic))
    axes = [a for a in axes if a is not None]
    # Occluders, then the camera's faults.
    for _ in range(rng.integers(0, 3)):
        dw, dh = int(w * rng.uniform(0.04, 0.15)), int(h * rng.uniform(0.04, 0.15))
        x0, y0 = rng.integers(0, w - dw), rng.integers(0, h - dh)
        pic[y0:y0 + dh, x0:x0 + dw] = crop(rng, dw, dh)
    pic *= rng.uniform(0.75, 1.25)
    pic += rng.normal(0, rng.uniform(0, 6), size=pic.shape).astype(np.float32)
    im = Image.fromarray(np.clip(pic, 0, 255).astype(np.uint8))
    if rng.random() < 0.5:
        im = im.filter(ImageFilter.GaussianBlur(rng.uniform(0.3, 1.5)))
    name = "%06d" % index
    quality = int(rng.integers(35, 96))
    if png_side:
        # A small lossless copy (the tests' fixtures): the axes scaled with it.
        k = png_side / float(max(w, h))
        im = im.resize((max(1, round(w * k)), max(1, round(h * k))), Image.BILINEAR)
        k_x, k_y = im.size[0] / float(w), im.size[1] / float(h)
        axes = [((a[0] + 0.5) * k_x - 0.5, (a[1] + 0.5) * k_y - 0.5, (a[2] + 0.5) * k_x - 0.5, (a[3] + 0.5) * k_y - 0.5) for a in axes]
        w, h = im.size
        im.save(os.path.join(folder, name + ".png"), optimize=True)
    else:
        im.save(os.path.join(folder, name + ".jpg"), quality=quality)
    return name, w, h, axes


def main():
    p = argparse.ArgumentParser()
    p.add_argument("folder")
    p.add_argument("count", type=int)
    p.add_argument("--seed", type=int, default=27)
    p.add_argument("--first", type=int, default=0)
    p.add_argument("--workers", type=int, default=4)
    p.add_argument("--png-side", type=int, default=0, help="save PNG pictures of this longer side instead")
    a = p.parse_args()
    os.makedirs(a.folder, exist_ok=True)
    load_sources()
    print("sources %d, stamps %d" % (len(SOURCES), len(STAMPS)), file=sys.stderr)
    jobs = [(i, a.seed, a.folder, a.png_side) for i in range(a.first, a.first + a.count)]
    with Pool(a.workers) as pool:
        made = pool.map(make_picture, jobs, chunksize=16)
    with open(os.path.join(a.folder, "axes.csv"), "w") as f:
        f.write("name,x1,y1,x2,y2,width,height\n")
        for name, w, h, axes in made:
            if not axes:
                f.write("%s,,,,,%d,%d\n" % (name, w, h))
            for ax in axes:
                f.write("%s,%.2f,%.2f,%.2f,%.2f,%d,%d\n" % ((name,) + tuple(ax) + (w, h)))


if __name__ == "__main__":
    main()
