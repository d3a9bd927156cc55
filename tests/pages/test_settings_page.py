"""The settings page in a real terminal against the local service: the theme grid and
its locks, applying a theme everywhere, the privacy switch and signing out."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from economy_support import (BG, PRIMARY, TEXT, TEXT_MUTED, PageTest)  # noqa: E402

# The light theme's "--bg" and "--text".
LIGHT_BG = 0xF5F5F5
LIGHT_TEXT = 0x191414

# With the sidebar collapsed the page starts at column 8, its grid on line 12.
LEFT = 8
GRID = 12


def is_dark(colour):
    return all((colour >> shift) & 0xFF < 0x40 for shift in (0, 8, 16))


def body(entry):
    return json.loads(entry["body"])


class SettingsPageTest(PageTest):
    def open_settings(self, tui):
        col, row = tui.find_text("⚙")
        tui.click(col, row)
        tui.wait_for_text("Le même que dans l'application")

    def test_grid_columns_follow_the_page_width(self):
        # Terminal width -> page width (width - 9 with the narrow sidebar) -> columns.
        cases = [(129, 3), (99, 3), (98, 2), (89, 2), (69, 2), (68, 1), (60, 1)]
        with self.client(129, 40) as tui:
            self.sign_in(tui)
            tui.send_keys("b")
            self.open_settings(tui)
            for columns, expected in cases:
                with self.subTest(columns=columns):
                    tui.resize(columns, 40)
                    width = (columns - 9) // expected
                    # Themes 1 and 2 ("Clair", "Midnight") land by the column count.
                    where = {3: [(LEFT + width + 5, GRID), (LEFT + 2 * width + 5, GRID)],
                             2: [(LEFT + width + 5, GRID), (LEFT + 5, GRID + 1)],
                             1: [(LEFT + 5, GRID + 1), (LEFT + 5, GRID + 2)]}[expected]
                    # The active theme's tick sits 4 columns before its cell's end; it is
                    # waited for too, since 68 and 60 columns both give one column of themes
                    # and the frame drawn before the resize would already match.
                    screen = tui.wait_for_screen(
                        lambda s: s.find("Clair") == where[0] and s.find("Midnight") == where[1]
                        and s.cell(LEFT + width - 4, GRID).text == "✓",
                        what="%d columns at %d" % (expected, columns))
                    tick = screen.cell(LEFT + width - 4, GRID)
                    self.assertEqual((tick.text, tick.fg, tick.bold), ("✓", PRIMARY, True))

    def test_locked_themes_are_marked_and_refused_without_a_request(self):
        self.economy(owned=["theme-neon"], theme="dark")
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_settings(tui)
            screen = tui.wait_for_screen(lambda s: s.find("Rose Gold  (boutique)") is not None)
            # Sold in the shop, won in the pass, owned, built in.
            for label, colour in (("Rose Gold  (boutique)", TEXT_MUTED), ("Halloween  (à débloquer)", TEXT_MUTED),
                                  ("Néon", TEXT), ("Nord", TEXT)):
                with self.subTest(label=label):
                    col, row = screen.find(label)
                    self.assertEqual(screen.cell(col, row).fg, colour)
                    self.assertNotIn(label + "  (", screen.line(row) if "(" not in label else "")
            col, row = screen.find("Rose Gold")
            tui.click(col, row)
            tui.send_keys("Enter")
            refusal = "Ce thème se débloque dans la Boutique ou le Battle Pass"
            tui.wait_for_text(refusal)
            # A double click is the same refusal: once the first one's message has gone,
            # it comes back.
            tui.wait_until(lambda: tui.find_text(refusal) is None, what="the first refusal gone")
            col, row = screen.find("Halloween")
            tui.click(col, row)
            tui.click(col, row)
            tui.wait_for_text(refusal)
            self.assertEqual(self.requests("PUT"), [])

    def test_every_theme_is_locked_until_the_wallet_answers(self):
        self.economy(owned=["theme-neon"], theme="dark")
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.svc.faults({"path": "/api/economy/me", "delay_headers_ms": 3000, "times": 1})
            self.open_settings(tui)
            tui.wait_for_text("Néon  (boutique)")
            col, row = tui.find_text("Néon")
            tui.click(col, row)
            tui.send_keys("Enter")
            tui.wait_for_text("Ce thème se débloque dans la Boutique ou le Battle Pass")
            self.assertEqual(self.requests("PUT"), [])
            # Built-in themes do not wait for it.
            col, row = tui.find_text("Nord")
            tui.click(col, row)
            tui.send_keys("Enter")
            puts = self.wait_requests(tui, "PUT", "/api/settings", 1)
            self.assertEqual(body(puts[0]), {"theme": "spt-nord"})
            tui.wait_gone("Néon  (boutique)")

    def test_owned_themes_stay_unlocked_while_the_wallet_is_asked_again(self):
        self.economy(owned=["theme-neon"], theme="dark")
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_settings(tui)
            tui.wait_for_screen(lambda s: s.find("Néon") is not None and s.find("Néon  (") is None
                                and s.find("Rose Gold  (boutique)") is not None, what="wallet and shop known")
            # Away and back while the wallet is slow: what was known stays until it answers.
            tui.send_keys("1")
            tui.wait_gone("Le même que dans l'application")
            self.svc.reset()
            self.svc.faults({"path": "/api/economy/me", "delay_headers_ms": 4000, "times": 1})
            self.open_settings(tui)
            self.wait_requests(tui, "GET", "/api/economy/me", 1)
            screen = tui.wait_for_screen(lambda s: s.find("Néon") is not None)
            self.assertIsNone(screen.find("Néon  (boutique)"))
            self.assertIsNotNone(screen.find("Rose Gold  (boutique)"))
            col, row = screen.find("Néon")
            self.assertEqual(screen.cell(col, row).fg, TEXT)
            tui.click(col, row)
            tui.send_keys("Enter")
            puts = self.wait_requests(tui, "PUT", "/api/settings", 1)
            self.assertEqual(body(puts[0]), {"theme": "theme-neon"})
            self.assertIsNone(tui.find_text("Ce thème se débloque"))
            wallet = self.requests("GET", "/api/economy/me")
            self.assertIsNone(wallet[0].get("status"), "applied before the wallet answered again")

    def test_applied_theme_recolours_the_whole_frame(self):
        self.economy(owned=["theme-neon"], theme="dark")
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_settings(tui)
            col, row = tui.wait_for_text("Clair")
            probes = {"header": (60, 0), "sidebar": (2, 20), "page": (100, 30)}
            before = {name: tui.cell(*at).bg for name, at in probes.items()}
            self.assertEqual((before["header"], before["page"]), (BG, BG))
            self.assertTrue(is_dark(before["sidebar"]), hex(before["sidebar"]))
            tui.click(col, row)
            tui.click(col, row)   # double click applies
            tui.wait_for_text("Thème appliqué")
            tui.wait_until(lambda: tui.cell(*probes["page"]).bg == LIGHT_BG, what="light page")
            after = {name: tui.cell(*at).bg for name, at in probes.items()}
            self.assertEqual((after["header"], after["page"]), (LIGHT_BG, LIGHT_BG))
            self.assertFalse(is_dark(after["sidebar"]), hex(after["sidebar"]))
            self.assertEqual(tui.cell(*tui.find_text("Paramètres")).fg, LIGHT_TEXT)
            puts = self.requests("PUT", "/api/settings")
            self.assertEqual([body(p) for p in puts], [{"theme": "light"}])
            self.assertTrue(self.requests("GET", "/api/settings"))
            # The label of the active theme is the one in "--primary", bold.
            self.assertEqual((tui.cell(col, row).fg, tui.cell(col, row).bold), (PRIMARY, True))

    def test_every_built_in_theme_applies(self):
        # The last theme of the grid, a built-in one like "dark": the service knows it too.
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_settings(tui)
            col, row = tui.wait_for_text("Liquid")
            tui.click(col, row)
            tui.send_keys("Enter")
            puts = self.wait_requests(tui, "PUT", "/api/settings", 1)
            self.assertEqual(body(puts[0]), {"theme": "liquid-glass"})
            tui.wait_for_text("Thème appliqué")
            self.assertEqual(self.requests("PUT", "/api/settings")[0]["status"], 200)
            self.assertIsNone(tui.find_text("Thème inconnu"))

    def test_privacy_switch_sends_opposite_values_when_toggled_twice(self):
        self.economy(discoverable=True)
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_settings(tui)
            col, row = tui.wait_for_text("[✓] Visible")
            tui.click(col + 10, row)
            tui.click(col + 20, row)
            puts = self.wait_requests(tui, "PUT", "/api/settings", 2)
            self.assertEqual([body(p) for p in puts], [{"discoverable": False}, {"discoverable": True}])
            tui.wait_until(lambda: len(self.requests("GET", "/api/settings")) >= 2, what="settings reloaded")
            tui.wait_for_text("[✓] Visible")
            # A single toggle stays off on the service and on screen.
            tui.click(col, row)
            tui.wait_for_text("[ ] Visible")
            self.wait_requests(tui, "PUT", "/api/settings", 3)
            tui.wait_until(lambda: len([r for r in self.requests("GET", "/api/settings") if r["status"] == 200]) >= 3,
                           what="settings reloaded")
            self.assertEqual(tui.cell(col, row).text, "[")
            self.assertEqual(tui.find_text("[ ] Visible"), (col, row))

    def test_refused_privacy_change_shows_the_services_text(self):
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_settings(tui)
            col, row = tui.wait_for_text("Visible dans")
            self.svc.faults({"path": "/api/settings", "status": 503, "error": "Réglages indisponibles", "times": 1})
            tui.click(col, row)
            tui.wait_for_text("Réglages indisponibles")

    def test_sign_out_returns_to_the_sign_in_screen(self):
        with self.client(120, 40) as tui:
            self.sign_in(tui)
            self.open_settings(tui)
            col, row = tui.wait_for_text("Déconnexion")
            tui.click(col + 2, row)
            tui.wait_for_text("Se connecter")
            tui.wait_for_text("Déconnecté.")

    def test_keys_move_the_cursor_within_the_grid(self):
        with self.client(89, 40) as tui:   # page 80 wide: 2 columns of 40
            self.sign_in(tui)
            tui.send_keys("b")
            self.open_settings(tui)
            tui.wait_for_text("Clair")
            # From the active theme (index 0, first column): Left is not the page's.
            def cursor_on(index):
                col = LEFT + (index % 2) * 40 + 1
                return tui.cell(col, GRID + index // 2 - first[0]).bg != BG
            first = [0]
            tui.click(LEFT + 6, GRID)
            tui.wait_until(lambda: cursor_on(0), what="cursor on 0")
            for _ in range(12):
                tui.send_keys("Down")
            # Index 24 is the last full row; Down from 25 and Right from 26 do nothing.
            tui.send_keys("Right", "Down", "Right", "Right", "Right")
            screen = tui.wait_for_screen(lambda s: True)
            rows = [r for r in range(GRID, 40) if "Liquid" in screen.line(r)]
            self.assertEqual(len(rows), 1)
            label_col = screen.find("Liquid")[0]
            self.assertNotEqual(screen.cell(label_col, rows[0]).bg, BG)
            tui.send_keys("Up")
            tui.wait_until(lambda: tui.cell(label_col, rows[0]).bg == BG, what="cursor left the last theme")


if __name__ == "__main__":
    unittest.main()
