"""The one error of the benchmark: a run that cannot go on, told in words."""


class BenchError(Exception):
    """Shown as is, without a trace."""
