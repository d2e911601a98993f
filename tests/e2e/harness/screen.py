"""What a person sees: a screenshot of the case's display, reduced to the
colours the splash page is made of."""

import subprocess
from collections import Counter
from dataclasses import dataclass

BACKGROUND = (0x0C, 0x17, 0x14)
TEXT = (0xB8, 0xC7, 0xC1)
BAR = (0x34, 0xD3, 0x99)


def save_screenshot(display: str, path: str) -> None:
    subprocess.run(["import", "-display", display, "-window", "root", path],
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=15)


@dataclass(frozen=True)
class Screen:
    """One look at the whole screen: the picture as a PPM file, and how many
    pixels there are of each colour."""

    ppm: bytes
    colours: Counter

    def save(self, path: str) -> None:
        with open(path, "wb") as out:
            out.write(self.ppm)


def _ppm_pixels(ppm: bytes) -> bytes:
    """The RGB bytes of a binary PPM with 8-bit channels."""
    fields, position = [], 0
    while len(fields) < 4:
        while ppm[position:position + 1].isspace():
            position += 1
        if ppm[position:position + 1] == b"#":
            position = ppm.index(b"\n", position) + 1
            continue
        end = position
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"not an 8-bit binary PPM: {fields}")
    width, height = int(fields[1]), int(fields[2])
    return ppm[position + 1:position + 1 + 3 * width * height]


def look_at_screen(display: str) -> Screen:
    ppm = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8",
                          "ppm:-"], stdin=subprocess.DEVNULL, capture_output=True, timeout=15,
                         check=True).stdout
    raw = _ppm_pixels(ppm)
    return Screen(ppm, Counter(zip(raw[0::3], raw[1::3], raw[2::3])))


def near(colour, target, tolerance: int) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def still_problems(colours: Counter) -> list:
    """What keeps the screen from showing the still parts of the splash
    page: the dark page, the emerald logo and the line of text."""
    lit = sum(n for c, n in colours.items() if c != (0, 0, 0))
    if lit == 0:
        return ["the screen is black: no window is shown"]
    problems = []
    background = colours.get(BACKGROUND, 0)
    if background < lit * 0.6:
        problems.append(f"only {background} of {lit} window pixels have the page's dark background")
    green = sum(n for (r, g, b), n in colours.items() if g > r + 60 and g > b + 20)
    if green < 2000:
        problems.append(f"only {green} emerald pixels: the logo is missing")
    text = sum(n for c, n in colours.items() if near(c, TEXT, 10))
    if text < 40:
        problems.append(f"only {text} pixels of the text colour: the line of text is missing")
    return problems


def bar_problems(colours: Counter) -> list:
    """The moving bar: its emerald part sweeps through a track that hides
    it at the ends of each sweep, so one look may miss it."""
    bar = sum(n for c, n in colours.items() if near(c, BAR, 6))
    if bar < 40:
        return [f"only {bar} pixels of the bar's colour: the bar is missing"]
    return []
