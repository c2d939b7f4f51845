-- No Bluetooth either; the monitor would also load the logind module, which stops wireplumber
-- where no systemd-logind runs.
bluez_monitor.enabled = false
