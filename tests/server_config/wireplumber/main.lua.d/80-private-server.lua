-- No hardware in the private test server: its only devices are the null sinks it is given.
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
