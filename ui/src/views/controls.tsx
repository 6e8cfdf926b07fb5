// Small form controls shared by the settings panel.
import { ChevronDown } from "lucide-preact";

export function Slider(props: {
  id: string;
  label: string;
  value: number;
  min: number;
  max: number;
  shown: string;
  notes?: [string, string];
  onChange: (value: number) => void;
}) {
  return (
    <div class="slider-setting">
      <div class="slider-head">
        <label for={props.id}>{props.label}</label>
        <strong>{props.shown}</strong>
      </div>
      <input
        id={props.id}
        type="range"
        min={props.min}
        max={props.max}
        step={1}
        value={props.value}
        onInput={(e) => props.onChange(Number(e.currentTarget.value))}
      />
      {props.notes && (
        <div class="slider-notes">
          <span>{props.notes[0]}</span>
          <span>{props.notes[1]}</span>
        </div>
      )}
    </div>
  );
}

export function SelectRow<T extends string | number>(props: {
  id: string;
  label: string;
  value: T;
  choices: readonly (readonly [T, string])[];
  extraClass?: string;
  onChange: (value: T) => void;
}) {
  const pick = (raw: string) => {
    const hit = props.choices.find(([key]) => String(key) === raw);
    if (hit) props.onChange(hit[0]);
  };
  return (
    <div class={props.extraClass ? `settings-row ${props.extraClass}` : "settings-row"}>
      <label for={props.id}>{props.label}</label>
      <div class="select-wrap">
        <select id={props.id} value={String(props.value)} onChange={(e) => pick(e.currentTarget.value)}>
          {props.choices.map(([key, text]) => (
            <option key={String(key)} value={String(key)}>
              {text}
            </option>
          ))}
        </select>
        <ChevronDown size={15} />
      </div>
    </div>
  );
}
