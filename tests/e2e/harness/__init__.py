"""End-to-end harness for pelora-cloud-e2e: every case runs the real shell
against a mock vendor site and a printer emulator inside namespaces of its own."""
