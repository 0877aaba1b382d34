"""Many threads at once: the same results as one thread, for files and arrays of both searches, with
the interpreter free to run other threads meanwhile."""

import concurrent.futures
import threading

import pytest

import zorva
from conftest import EXAMPLES, drawn_picture, without, write_picture


def test_many_threads_give_what_one_thread_gives(tmp_path):
    pictures = list(EXAMPLES)
    for seed in range(12):
        pixels = drawn_picture(40 + 7 * seed, 90 - 3 * seed, (1, 3, 4)[seed % 3], seed)
        pictures.append(pixels if seed % 2 else write_picture(tmp_path, f"p{seed}.png", pixels))
    jobs = [(picture, search) for picture in pictures for search in ("lines", "free")] * 4

    def run(job):
        picture, search = job
        axis = zorva.find_axis(picture, search=search)
        overlay = zorva.overlay(picture, axis, size=64)
        return without(axis.as_dict()), overlay.tobytes()

    alone = [run(job) for job in jobs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(run, jobs))
    assert together == alone


def test_errors_in_some_threads_leave_the_others_whole(tmp_path):
    missing = str(tmp_path / "missing.png")
    jobs = [EXAMPLES[0], missing, EXAMPLES[1], str(tmp_path)] * 10

    def run(path):
        try:
            return without(zorva.find_axis(path).as_dict())
        except (FileNotFoundError, zorva.PictureError) as error:
            return type(error).__name__

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        assert list(pool.map(run, jobs)) == [run(path) for path in jobs]


def test_the_lock_is_let_go_while_a_picture_is_analysed():
    # While one thread analyses a large picture, another thread must get to run Python code.
    big = drawn_picture(1500, 1500, 3, seed=4)
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.001)

    ticker = threading.Thread(target=tick)
    ticker.start()
    try:
        before = len(ticks)
        zorva.find_axis(big, search="free")
        zorva.find_axis(big)
        during = len(ticks) - before
    finally:
        done.set()
        ticker.join()
    assert during > 5, f"the other thread ran {during} times"
