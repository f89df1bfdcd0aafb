#!/usr/bin/env python3
"""The sign-in screens in the real webview, driven through WebKitWebDriver: creating an account from the
onboarding with its six-digit code, and resetting a forgotten password. The page is built for the test
service and served from a folder; the account endpoints are the test service's."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_auth_support import APP, Service, app_driver, build_page, clear_stored_token, wait_for  # noqa: E402


@unittest.skipUnless(os.environ.get("DISPLAY") and os.path.exists(APP) and shutil.which("WebKitWebDriver"),
                     "needs the desktop host, WebKitWebDriver and an X server")
class SignInScreensTest(unittest.TestCase):
    def setUp(self):
        clear_stored_token()
        self.tmp = tempfile.mkdtemp(prefix="vocaria-page-wd-")
        self.service = Service(self.tmp)
        pages = os.path.join(self.tmp, "pages")
        build_page(self.service.base + "/api/v1", pages)
        env = dict(os.environ, HOME=self.tmp, XDG_DATA_HOME=os.path.join(self.tmp, "data"),
                   XDG_CACHE_HOME=os.path.join(self.tmp, "cache"), XDG_CONFIG_HOME=os.path.join(self.tmp, "config"),
                   VOCARIA_AUTOMATION="1", VOCARIA_TEST_PAGES_DIR=pages,
                   VOCARIA_API_BASE=self.service.base + "/api/v1", NO_AT_BRIDGE="1")
        self.driver = app_driver(env, os.path.join(self.tmp, "driver.log"))

    def tearDown(self):
        self.driver.stop()
        self.service.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def paths(self):
        return [r[1] for r in self.service.requests()]

    def test_create_account_with_the_emailed_code(self):
        d = self.driver
        d.click(d.button("Create account"))
        d.type(d.find("//input[@id='fullName']"), "Ann Example")
        d.type(d.find("//input[@id='email']"), "ann@example.com")
        d.type(d.find("//input[@id='password']"), "secret-1")
        d.click(d.button("Sign up"))

        code_field = d.find("//input[@id='otpCode']")
        self.assertTrue(d.text_present("We sent a code to ann@example.com."))
        self.assertEqual(self.service.bodies("/api/auth/sign-up/email"),
                         [{"email": "ann@example.com", "password": "secret-1", "name": "Ann Example"}])
        verify = d.button("Verify")
        d.type(code_field, "12ab-3")
        self.assertEqual(d.value(code_field), "123")
        self.assertFalse(d.enabled(verify))
        d.type(code_field, "4567890")
        self.assertEqual(d.value(code_field), "123456")

        # A wrong code is the service's to refuse; its text is shown and the typed code stays.
        right = self.service.code("ann@example.com")
        wrong = "000000" if right != "000000" else "111111"
        d.clear(code_field)
        d.type(code_field, wrong)
        d.click(verify)
        wait_for("the refusal", lambda: d.text_present("Invalid OTP"))
        self.assertEqual(d.value(code_field), wrong)
        d.clear(code_field)
        d.type(code_field, right)
        d.click(verify)

        # The completion signs in with the typed password and routes to the Dashboard of an account.
        d.button("Sign out", timeout=20)
        token = self.service.issued_token()
        self.assertIn(("GET", "/api/v1/user", "Bearer " + token), self.service.requests())
        self.assertNotIn("/api/auth/sign-in/anonymous", self.paths())
        stored_copy = d.script("return localStorage.getItem('vocaria:auth_token')")
        self.assertIsNone(stored_copy, "the credential store holds the token; the page keeps no copy")

    def test_reset_a_forgotten_password(self):
        self.service.create_account("bob@example.com", "old-secret")
        d = self.driver
        d.click(d.button("I already have an account"))
        d.click(d.button("Forgot password?"))
        d.type(d.find("//input[@id='forgotEmail']"), "bob@example.com")
        d.click(d.button("Send code"))
        code_field = d.find("//input[@id='otpCode']")
        d.type(code_field, self.service.code("bob@example.com", "reset"))
        d.type(d.find("//input[@id='newPassword']"), "new-secret")
        d.type(d.find("//input[@id='confirmPassword']"), "new-secreT")
        d.click(d.button("Update password"))
        wait_for("the mismatch", lambda: d.text_present("Passwords do not match."))
        self.assertNotIn("/api/auth/email-otp/reset-password", self.paths())

        confirm = d.find("//input[@id='confirmPassword']")
        d.clear(confirm)
        d.type(confirm, "new-secret")
        d.click(d.button("Update password"))
        email = d.find("//input[@id='email']")  # back on the sign-in screen, fields empty
        self.assertEqual(d.value(email), "")
        self.assertEqual(self.service.bodies("/api/auth/email-otp/reset-password")[0]["password"], "new-secret")

        d.type(email, "bob@example.com")
        d.type(d.find("//input[@id='password']"), "new-secret")
        d.click(d.button("Sign in"))
        d.button("Sign out", timeout=20)


if __name__ == "__main__":
    unittest.main()
