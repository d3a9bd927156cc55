"""The shop page in a real terminal against the local service: items grouped by type
with the states the service answers, purchases, the battle pass, the leaderboard and the
daily bonus, with the header's coin counter kept in step."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from economy_support import (BG, PRIMARY, SURFACE, SURFACE_HOVER, TEXT, TEXT_MUTED,  # noqa: E402
                             TEXT_SECONDARY, PageTest)

# At 120 × 40 with the full sidebar the page is at column 32, line 2, 87 columns wide.
X, Y, W = 32, 2, 87


def body(entry):
    return json.loads(entry["body"])


def item(iid, kind, name, price, **flags):
    value = {"id": iid, "type": kind, "name": name, "desc": "desc " + name, "price": price,
             "owned": False, "equipped": False, "affordable": False, "limited": False}
    value.update(flags)
    return value


class ShopPageTest(PageTest):
    def open_shop(self, tui):
        tui.send_keys("5")
        tui.wait_for_text("Gagnez des TN'Coins")

    def header_coins(self, tui):
        line = tui.screen().line(0)
        return line[line.index("◎"):].split("  ")[0].strip()

    def test_items_grouped_by_type_with_the_services_states(self):
        items = [item("theme-neon", "theme", "Néon", 500, owned=True, equipped=True),
                 item("badge-melomane", "badge", "Mélomane", 150, owned=True),
                 item("theme-rosegold", "theme", "Rose Gold", 750, affordable=True, limited=True),
                 item("theme-vapor", "theme", "Vaporwave", 900, owned=True),
                 item("sticker-x", "sticker", "Autocollant", 1234567)]
        self.economy(dailyClaimed=True)
        with self.client() as tui:
            self.sign_in(tui)
            self.svc.faults({"path": "/api/economy/shop", "json": {"items": items, "events": [], "balance": 1200}})
            self.open_shop(tui)
            screen = tui.wait_for_screen(lambda s: s.find("Autocollant") is not None)
            # No event, no bonus: tabs on y + 4, rows of two lines from y + 6.
            self.assertEqual(screen.find("Boutique   Battle Pass"), (X + 1, Y + 4))
            top = Y + 6
            headers = {"Thèmes": 0, "Badges": 4, "sticker": 6}
            for label, row in headers.items():
                with self.subTest(header=label):
                    self.assertEqual(screen.find(label), (X, top + 2 * row + 1))
            rows = [("Néon", 1, " Équipé ", TEXT_SECONDARY, SURFACE_HOVER, None),
                    ("Rose Gold", 2, " Acheter ", BG, PRIMARY, ("◎ 750", PRIMARY)),
                    ("Vaporwave", 3, " Appliquer ", BG, PRIMARY, None),
                    ("Mélomane", 5, " Équiper ", BG, PRIMARY, None),
                    ("Autocollant", 7, " Acheter ", TEXT_SECONDARY, SURFACE, ("◎ 1 234 567", TEXT_MUTED))]
            for name, row, button, fg, bg, price in rows:
                with self.subTest(item=name):
                    r = top + 2 * row
                    self.assertEqual(screen.find(name), (X + 4, r))
                    self.assertEqual(screen.cell(X + 4, r).bold, True)
                    line = screen.line(r + 1)
                    start = X + W - 2 - len(button)
                    self.assertEqual(line[start:start + len(button)], button)
                    cell = screen.cell(start + 1, r + 1)
                    self.assertEqual((cell.fg, cell.bg, cell.bold), (fg, bg, True))
                    right = screen.line(r)[X + W - 40:X + W - 14]
                    if price is None:
                        self.assertNotIn("◎", right)
                    else:
                        text, colour = price
                        self.assertTrue(right.endswith(text), right)
                        self.assertEqual(screen.cell(X + W - 14 - len(text), r).fg, colour)
            self.assertEqual(screen.find("Édition limitée · desc Rose Gold"), (X + 4, top + 5))
            # Keys step over the headers: Home lands on the first item, Down from the
            # last theme skips "Badges".
            tui.send_keys("Home")
            tui.wait_until(lambda: tui.cell(X + 30, top + 2).bg not in (BG, SURFACE), what="first item selected")
            tui.send_keys("Down", "Down", "Down")
            tui.wait_until(lambda: tui.cell(X + 30, top + 10).bg not in (BG, SURFACE), what="badge selected")
            # Enter on an item too expensive is refused here, with nothing sent.
            tui.send_keys("End", "Enter")
            tui.wait_for_text("Pas assez de TN'Coins pour cet article")
            self.assertEqual(self.requests("POST"), [])

    def test_purchase_updates_the_header_coins(self):
        with self.client() as tui:
            self.sign_in(tui)
            self.assertEqual(self.header_coins(tui), "◎ 1 200")
            self.open_shop(tui)
            col, row = tui.wait_for_text("Rose Gold")
            tui.click(X + W - 5, row + 1)
            tui.wait_for_text("Acheter « Rose Gold » pour 750 TN'Coins ?")
            tui.send_keys("Enter")
            tui.wait_for_text("Achat effectué")
            tui.wait_until(lambda: self.header_coins(tui) == "◎ 450", what="header coins")
            tui.wait_for_text(" ◎ 450 TN'Coins ")
            posts = self.requests("POST", "/api/economy/buy")
            self.assertEqual([body(p) for p in posts], [{"itemId": "theme-rosegold"}])
            # Everything is loaded again, and the service's answer decides the button.
            for path in ("/api/economy/shop", "/api/economy/battlepass", "/api/economy/leaderboard"):
                self.wait_requests(tui, "GET", path, 2)
            self.assertGreaterEqual(len(self.requests("GET", "/api/economy/me")), 3)
            tui.wait_until(lambda: tui.screen().line(row + 1)[X + W - 13:X + W - 2] == " Appliquer ",
                           what="bought theme can be applied")

    def test_purchase_above_the_balance_shows_the_refusal_and_changes_nothing(self):
        with self.client() as tui:
            self.sign_in(tui)
            self.open_shop(tui)
            col, row = tui.wait_for_text("Vaporwave")
            # The balance drops behind the page's back: the item still looks affordable.
            self.economy(balance=100)
            tui.click(X + W - 5, row + 1)
            tui.wait_for_text("Acheter « Vaporwave » pour 900 TN'Coins ?")
            tui.send_keys("Enter")
            post = self.wait_requests(tui, "POST", "/api/economy/buy", 1)[0]
            self.assertEqual(post["status"], 402)
            # The service's own text, not the page's local refusal.
            col, row = tui.wait_for_text("Pas assez de TN'Coins")
            self.assertNotIn("pour cet article", tui.screen().line(row))
            # The refusal was handled in full before the next keys are read.
            tui.wait_keys_read()
            self.assertIsNone(tui.find_text("Achat effectué"))
            self.assertEqual(self.header_coins(tui), "◎ 1 200")
            self.assertEqual(len(self.requests("GET", "/api/economy/shop")), 1)
            wallet = self.economy()
            self.assertNotIn("theme-vapor", wallet["owned"])
            self.assertEqual(wallet["balance"], 100)

    def test_claiming_a_tier(self):
        self.economy(claimed=[3])
        with self.client() as tui:
            self.sign_in(tui)
            self.open_shop(tui)
            tui.send_keys("]")
            tui.wait_for_text("Niveau 4 · 180 / 500 XP")
            screen = tui.wait_for_screen(lambda s: s.find("Niv. 10") is not None)
            _, first = screen.find("Niv. 1 ")
            rows = {level: first + level - 1 for level in range(1, 11)}
            # Level 4 reached: 1 free and claimable, 2 premium without the pass, 3 claimed, 5 not reached.
            line = lambda s, level: s.line(rows[level])[X:X + W]  # noqa: E731
            self.assertIn(" Récupérer ", line(screen, 1))
            self.assertTrue(line(screen, 2).rstrip().endswith("atteint"))
            self.assertTrue(line(screen, 3).rstrip().endswith("✓ récupéré"))
            self.assertNotIn("atteint", line(screen, 5))
            self.assertEqual(screen.cell(X + 1, rows[1]).fg, PRIMARY)
            self.assertEqual(screen.cell(X + 1, rows[5]).fg, TEXT_MUTED)
            # The progress bar: 40 × 180 / 500 = 14 cells filled.
            _, level_row = screen.find("Niveau 4")
            self.assertEqual(screen.line(level_row + 1)[X:X + 41], "━" * 14 + "─" * 26 + " ")
            self.assertIn(" Débloquer le Pass : ◎ 950 ", screen.line(level_row + 1))
            col = screen.find(" Récupérer ")[0]
            tui.click(col + 2, rows[1])
            tui.wait_for_text("Récompense récupérée")
            claims = self.requests("POST", "/api/economy/battlepass/claim")
            self.assertEqual([body(c) for c in claims], [{"level": 1}])
            tui.wait_until(lambda: self.header_coins(tui) == "◎ 1 300", what="reward coins in the header")
            tui.wait_until(lambda: line(tui.screen(), 1).rstrip().endswith("✓ récupéré"), what="tier claimed")
            # A tier that is not claimable sends nothing, on a click or with Enter.
            tui.click(X + 20, rows[2])
            tui.send_keys("Enter")
            tui.wait_keys_read()
            self.assertEqual(len(self.requests("POST", "/api/economy/battlepass/claim")), 1)

    def test_daily_bonus_once_then_refused(self):
        with self.client() as tui:
            self.sign_in(tui)
            self.open_shop(tui)
            col, row = tui.wait_for_text("Récupérer le bonus quotidien (+50 ◎)")
            tui.click(col + 3, row)
            tui.wait_for_text("Bonus quotidien récupéré")
            tui.wait_until(lambda: self.header_coins(tui) == "◎ 1 250", what="bonus in the header")
            tui.wait_gone("Récupérer le bonus quotidien")
            self.assertEqual(len(self.requests("POST", "/api/economy/daily")), 1)
            # Shown again from a stale state: the service refuses the second one.
            self.economy(dailyClaimed=False)
            tui.send_keys("C-r")
            col, row = tui.wait_for_text("Récupérer le bonus quotidien (+50 ◎)")
            self.economy(dailyClaimed=True)
            tui.click(col + 3, row)
            tui.wait_for_text("Bonus quotidien déjà récupéré")
            self.assertEqual([r["status"] for r in self.requests("POST", "/api/economy/daily")], [200, 409])
            self.assertEqual(self.header_coins(tui), "◎ 1 250")

    def test_leaderboard_highlights_the_signed_in_user(self):
        with self.client() as tui:
            self.sign_in(tui)
            self.open_shop(tui)
            tui.send_keys("[")
            screen = tui.wait_for_screen(lambda s: s.find("Saison des Marées") is not None
                                         and s.find("camille") is not None)
            for name, colour, bold in (("demo", PRIMARY, True), ("camille", TEXT, False)):
                with self.subTest(name=name):
                    col, row = screen.find(name)
                    self.assertEqual(col, X + 6)
                    cell = screen.cell(col, row)
                    self.assertEqual((cell.fg, cell.bold), (colour, bold))
            self.assertEqual(screen.line(screen.find("camille")[1])[X:X + 4], "  1.")


if __name__ == "__main__":
    unittest.main()
