"""What a person sees: a screenshot of the case's display, reduced to the
colours the splash page is made of."""

import subprocess
from collections import Counter

BACKGROUND = (0x0C, 0x17, 0x14)
TEXT = (0xB8, 0xC7, 0xC1)
BAR = (0x34, 0xD3, 0x99)


def save_screenshot(display: str, path: str) -> None:
    subprocess.run(["import", "-display", display, "-window", "root", path],
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=15)


def screen_colours(display: str) -> Counter:
    """Counts the pixels of each colour on the whole screen."""
    raw = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "rgb:-"],
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=15, check=True).stdout
    return Counter(zip(raw[0::3], raw[1::3], raw[2::3]))


def near(colour, target, tolerance: int) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(colour, target))


def splash_problems(colours: Counter) -> list:
    """What keeps the screen from showing the splash page: the dark page,
    the emerald logo, the line of text and the moving bar."""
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
    bar = sum(n for c, n in colours.items() if near(c, BAR, 6))
    if bar < 40:
        problems.append(f"only {bar} pixels of the bar's colour: the bar is missing")
    return problems
