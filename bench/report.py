"""The benchmark's results: one row per figure, printed as a table of
figure | measured | goal | met, with notes under it."""

from dataclasses import dataclass


@dataclass
class Row:
    figure: str
    measured: str
    goal: str = "-"
    met: bool | None = None  # None: a figure without a goal of its own

    def met_text(self):
        return {True: "yes", False: "NO", None: "-"}[self.met]


class Report:
    def __init__(self):
        self.rows = []
        self.notes = []

    def add(self, figure, measured, goal="-", met=None):
        self.rows.append(Row(figure, measured, goal, met))

    def note(self, text):
        self.notes.append(text)

    def missed(self):
        return [r for r in self.rows if r.met is False]

    def print(self, out):
        header = ("figure", "measured", "goal", "met")
        cells = [header] + [(r.figure, r.measured, r.goal, r.met_text()) for r in self.rows]
        widths = [max(len(c[i]) for c in cells) for i in range(4)]
        line = lambda c: " | ".join(t.ljust(w) for t, w in zip(c, widths)).rstrip()
        print(line(header), file=out)
        print("-+-".join("-" * w for w in widths), file=out)
        for c in cells[1:]:
            print(line(c), file=out)
        if self.notes:
            print(file=out)
            for text in self.notes:
                print("- " + text, file=out)
        out.flush()
