"""Prints the regulation library's version and what the module offers."""

import qor_zolt_nuv


def main():
    qor_zolt_nuv.Library.Init()
    try:
        version = qor_zolt_nuv.Library.Version()
        print(f"regulation library {version.ToString()}")
        constants = sorted(name for name in dir(qor_zolt_nuv) if name.startswith("ZOLT_NUV_CONTROLLER_TYPE_"))
        print("controller types:", ", ".join(f"{name[len('ZOLT_NUV_CONTROLLER_TYPE_'):]}={getattr(qor_zolt_nuv, name)}"
                                             for name in constants))
    finally:
        qor_zolt_nuv.Library.Exit()


if __name__ == "__main__":
    main()
